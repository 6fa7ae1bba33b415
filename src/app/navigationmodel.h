#pragma once

#include "core/modeltypes.h"
#include "core/sharedinstance.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

class AnalyticsManager;

// The main window's fixed tables: the sidebar's page rows, its help links, and the page the
// detail column shows for each selection. Also the sidebar's two actions that report usage.
class NavigationModel : public QObject, public SharedInstance<NavigationModel>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Each row: {title, symbol, destination (a Model::NavDestination number)}.
    Q_PROPERTY(QVariantList navigationRows READ navigationRows CONSTANT FINAL)
    // Each link: {icon, title, url, dividerBefore}.
    Q_PROPERTY(QVariantList helpLinks READ helpLinks CONSTANT FINAL)

public:
    static inline const QString feedbackUrl = u"https://feedback.tavlen.app/feedback"_qs;
    static inline const QString bugReportUrl = u"https://feedback.tavlen.app/bugs"_qs;
    static inline const QString featureRequestUrl = u"https://feedback.tavlen.app/feature-request"_qs;
    static inline const QString communityUrl = u"https://discord.gg/tavlen"_qs;
    static inline const QString helpToggleEvent = u"Sidebar Help Toggle"_qs;
    static inline const QString linkEventPrefix = u"Sidebar "_qs;

    // `analytics` (none reports nothing) must outlive the model.
    explicit NavigationModel(AnalyticsManager *analytics, QObject *parent = nullptr);
    ~NavigationModel() override;

    QVariantList navigationRows() const;
    QVariantList helpLinks() const;

    // The name of the page view for a selection; no selection shows the home page.
    static QString pageFor(std::optional<NavDestination> selection);
    // QML form: null or a destination's number; a value naming no page also shows home.
    Q_INVOKABLE QString pageForSelection(const QVariant &selection) const;

    Q_INVOKABLE void reportHelpToggle() const;
    // Reports the click first; then opens `url` when it makes a URL. Returns whether it opened.
    Q_INVOKABLE bool openLink(const QString &title, const QString &url) const;

private:
    void trackButtonClick(const QString &name) const;

    QPointer<AnalyticsManager> m_analytics;
};
