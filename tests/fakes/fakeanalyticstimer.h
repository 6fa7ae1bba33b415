/*
 * Lets a test drive the analytics timer by hand: start and stop only record the interval and the
 * active flag, and fire() emits timeout.
 */
#pragma once

#include "platform/linux/analyticstimer.h"

// A timer that only fires when the test says so.
class FakeAnalyticsTimer : public AnalyticsTimer
{
    Q_OBJECT
public:
    using AnalyticsTimer::AnalyticsTimer;

    void start(std::chrono::milliseconds interval) override
    {
        m_interval = interval;
        m_active = true;
    }
    void stop() override
    {
        m_active = false;
    }
    bool isActive() const override
    {
        return m_active;
    }

    std::chrono::milliseconds interval() const
    {
        return m_interval;
    }
    void fire()
    {
        // Cleared before the signal, so a slot that calls start() leaves it active again.
        m_active = false;
        Q_EMIT timeout();
    }

private:
    bool m_active = false;
    std::chrono::milliseconds m_interval { 0 };
};
