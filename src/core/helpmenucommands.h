#pragma once

#include "sharedinstance.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>

class AnalyticsManager;

// The application's Help menu: every item first sends its button event, then acts.
class HelpMenuCommands : public QObject, public SharedInstance<HelpMenuCommands>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT FINAL)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT FINAL)

public:
    enum class Item {
        CheckForUpdates,
        SendFeedback,
        ReportBug,
        RequestFeature,
        JoinDiscord,
        PrivacyPolicy,
        TermsOfService,
        AboutTavlen,
    };
    Q_ENUM(Item)

    // `info`: the build information, read now. `analytics` may be null (no events then).
    HelpMenuCommands(AnalyticsManager *analytics, std::function<void()> onCheckForUpdates, const QVariantMap &info,
        QObject *parent = nullptr);
    ~HelpMenuCommands() override;

    // "CFBundleShortVersionString" when it is a text, else "Unknown".
    static QString appVersionFrom(const QVariantMap &info);
    QString appVersion() const;
    QString versionLine() const;

    Q_INVOKABLE static QString title(Item item);
    Q_INVOKABLE static QString eventName(Item item);
    // The address an item opens; empty for the items that open none.
    static QString link(Item item);

    Q_INVOKABLE void choose(Item item);
    // Opens a fixed address in the user's default handler; a text that is no URL does nothing.
    static bool openLink(const QString &text);

Q_SIGNALS:
    // The About panel is to be shown (the menu's view owns it).
    void aboutPanelRequested();

private:
    QPointer<AnalyticsManager> m_analytics;
    std::function<void()> m_onCheckForUpdates;
    QString m_appVersion;
};
