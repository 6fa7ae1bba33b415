#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// A product-analytics client: accepts events from any thread and delivers them later.
class AnalyticsClient : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Fire and forget; safe to call from any thread. Property values are text, 64-bit
    // integers, doubles or booleans.
    virtual void track(const QString &eventType, const QVariantMap &properties) = 0;
    // Sends what is queued now (also called before the process ends).
    virtual void flush() = 0;
};
