/*
 * Adds a client tag to each event's properties and forwards the event to the analytics client, or
 * drops it when no client is set. Button clicks and section views are fixed events whose name goes
 * under a fixed key.
 */
#include "analyticsmanager.h"

#include "platform/analyticsclient.h"

namespace
{
QVariantMap withClient(const QVariantMap &properties)
{
    QVariantMap map { { AnalyticsManager::clientKey, AnalyticsManager::clientValue } };
    // A caller's key replaces ours, "client" included.
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        map.insert(it.key(), it.value());
    }
    return map;
}
}

AnalyticsManager::AnalyticsManager(AnalyticsClient *client, QObject *parent) : QObject(parent), m_client(client)
{ }

AnalyticsClient *AnalyticsManager::client() const
{
    return m_client.data();
}

void AnalyticsManager::track(const QString &eventName, const QVariantMap &properties)
{
    if (m_client) {
        // With no client, the property map is not even built here.
        m_client->track(eventName, withClient(properties));
    }
}

void AnalyticsManager::trackNamed(
    const QString &eventName, const QString &nameKey, const QString &name, const QVariantMap &properties)
{
    QVariantMap map = withClient(properties);
    // Inserted after the caller's properties, so the name replaces any caller value under the same
    // key.
    map.insert(nameKey, name);
    if (m_client) {
        m_client->track(eventName, map);
    }
}

void AnalyticsManager::trackButtonClick(const QString &buttonName, const QVariantMap &properties)
{
    trackNamed(u"Button Clicked"_qs, u"button_name"_qs, buttonName, properties);
}

void AnalyticsManager::trackSectionView(const QString &sectionName, const QVariantMap &properties)
{
    trackNamed(u"Section Viewed"_qs, u"section_name"_qs, sectionName, properties);
}
