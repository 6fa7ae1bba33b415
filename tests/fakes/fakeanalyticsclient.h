/*
 * Records each tracked event in memory so tests can read them back; a mutex guards the list, so
 * events() returns a copy taken under the lock, while flush() only counts its calls.
 */
#pragma once

#include "platform/analyticsclient.h"

#include <QList>
#include <QMutex>

class FakeAnalyticsClient : public AnalyticsClient
{
    Q_OBJECT
public:
    struct Event {
        QString type;
        QVariantMap properties;
    };

    using AnalyticsClient::AnalyticsClient;

    void track(const QString &eventType, const QVariantMap &properties) override
    {
        QMutexLocker lock(&m_lock);
        m_events.append({ eventType, properties });
    }
    void flush() override
    {
        ++flushes;
    }

    QList<Event> events() const
    {
        QMutexLocker lock(&m_lock);
        return m_events;
    }
    QStringList eventTypes() const
    {
        QStringList types;
        /* Iterates over the copy from events(), so the lock is held only while copying, not during
           the loop. */
        for (const auto &event : events()) {
            types << event.type;
        }
        return types;
    }
    void clear()
    {
        QMutexLocker lock(&m_lock);
        m_events.clear();
    }

    int flushes = 0;

private:
    mutable QMutex m_lock;
    QList<Event> m_events;
};
