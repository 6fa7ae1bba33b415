#pragma once

#include "sharedinstance.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class AnalyticsClient;

// The one door for usage events. Every event the application sends carries "client".
class AnalyticsManager : public QObject, public SharedInstance<AnalyticsManager>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static inline const QString clientKey = u"client"_qs;
    static inline const QString clientValue = u"mac_app"_qs;

    // `client` must outlive the manager.
    explicit AnalyticsManager(AnalyticsClient *client, QObject *parent = nullptr);

    // Safe from any thread; never fails towards the caller.
    Q_INVOKABLE void track(const QString &eventName, const QVariantMap &properties = {});
    Q_INVOKABLE void trackButtonClick(const QString &buttonName, const QVariantMap &properties = {});
    Q_INVOKABLE void trackSectionView(const QString &sectionName, const QVariantMap &properties = {});

    AnalyticsClient *client() const;

private:
    void trackNamed(
        const QString &eventName, const QString &nameKey, const QString &name, const QVariantMap &properties);

    QPointer<AnalyticsClient> m_client;
};
