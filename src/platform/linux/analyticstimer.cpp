/*
 * Wraps one single-shot QTimer behind virtual start, stop and isActive, and re-emits its timeout
 * as this object's signal.
 */
#include "analyticstimer.h"

AnalyticsTimer::AnalyticsTimer(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AnalyticsTimer::timeout);
}

void AnalyticsTimer::start(std::chrono::milliseconds interval)
{
    m_timer.start(interval);
}

void AnalyticsTimer::stop()
{
    m_timer.stop();
}

bool AnalyticsTimer::isActive() const
{
    return m_timer.isActive();
}
