#include "steppedpulse.h"

#include <algorithm>
#include <cmath>

namespace
{
// Quadratic ease-in-out (QEasingCurve::InOutQuad): how far the value is at `time`, both 0 to 1.
qreal eased(qreal time)
{
    return time < 0.5 ? 2 * time * time : 1 - 2 * (1 - time) * (1 - time);
}

// When the eased value reaches `distance` (0 to 1).
qreal timeOf(qreal distance)
{
    return distance < 0.5 ? std::sqrt(distance / 2) : 1 - std::sqrt((1 - distance) / 2);
}

// A step that begins on a whole millisecond is reached then, despite rounding in the last bit.
constexpr qreal rounding = 1e-9;
}

SteppedPulse::SteppedPulse(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SteppedPulse::advance);
}

qreal SteppedPulse::from() const
{
    return m_from;
}

void SteppedPulse::setFrom(qreal from)
{
    if (m_from != from) {
        m_from = from;
        Q_EMIT fromChanged();
        restart();
    }
}

qreal SteppedPulse::to() const
{
    return m_to;
}

void SteppedPulse::setTo(qreal to)
{
    if (m_to != to) {
        m_to = to;
        Q_EMIT toChanged();
        restart();
    }
}

int SteppedPulse::duration() const
{
    return m_duration;
}

void SteppedPulse::setDuration(int milliseconds)
{
    milliseconds = std::max(1, milliseconds);
    if (m_duration != milliseconds) {
        m_duration = milliseconds;
        Q_EMIT durationChanged();
        restart();
    }
}

qreal SteppedPulse::step() const
{
    return m_step;
}

void SteppedPulse::setStep(qreal step)
{
    if (m_step != step) {
        m_step = step;
        Q_EMIT stepChanged();
        restart();
    }
}

bool SteppedPulse::isRunning() const
{
    return m_running;
}

void SteppedPulse::setRunning(bool running)
{
    if (m_running != running) {
        m_running = running;
        Q_EMIT runningChanged();
        restart();
    }
}

qreal SteppedPulse::value() const
{
    return m_value;
}

int SteppedPulse::stepCount() const
{
    const qreal range = std::abs(m_to - m_from);
    if (range == 0 || !(m_step > 0)) {
        return 1;
    }
    return std::max(1, int(std::ceil(range / m_step - 1e-9)));
}

std::pair<int, qreal> SteppedPulse::stepAt(qreal progress) const
{
    const int steps = stepCount();
    // The nearest step: the next one begins halfway to it.
    const int reached = std::clamp(int(std::floor(eased(progress) * steps + 0.5 + rounding)), 0, steps);
    return { reached, reached < steps ? timeOf((reached + 0.5) / steps) : 1 + timeOf(0.5 / steps) };
}

SteppedPulse::Sample SteppedPulse::sampleAt(qint64 elapsedMs) const
{
    elapsedMs = std::max<qint64>(0, elapsedMs);
    const int steps = stepCount();
    const qint64 way = elapsedMs / m_duration; // even: towards `to`; odd: back
    const qint64 wayStart = way * m_duration;
    const auto [reached, nextProgress] = stepAt(qreal(elapsedMs - wayStart) / m_duration);
    // Steps counted from `from`, so that each has one value both ways.
    const int level = way % 2 == 0 ? reached : steps - reached;
    const qreal value = level == steps ? m_to : m_from + (m_to - m_from) * level / steps;
    // Rounded up: the next step is due once the eased value has reached it.
    const qint64 next = wayStart + qint64(std::ceil(nextProgress * m_duration - rounding));
    return { value, std::max(next, elapsedMs + 1) };
}

void SteppedPulse::classBegin()
{
    m_complete = false;
}

void SteppedPulse::componentComplete()
{
    m_complete = true;
    restart();
}

void SteppedPulse::restart()
{
    m_timer.stop();
    if (!m_complete) {
        return;
    }
    setValue(m_from);
    if (m_running) {
        m_clock.start();
        advance();
    }
}

void SteppedPulse::advance()
{
    const qint64 now = m_clock.elapsed();
    const Sample sample = sampleAt(now);
    setValue(sample.value);
    m_timer.start(int(sample.nextChangeMs - now));
}

void SteppedPulse::setValue(qreal value)
{
    if (m_value != value) {
        m_value = value;
        Q_EMIT valueChanged();
    }
}
