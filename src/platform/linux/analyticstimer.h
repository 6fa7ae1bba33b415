#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

// A single-shot timer of the analytics client. Tests replace it with one they fire by hand,
// so the 30 s flush and the retry backoff run without waiting.
class AnalyticsTimer : public QObject
{
    Q_OBJECT
public:
    explicit AnalyticsTimer(QObject *parent = nullptr);

    virtual void start(std::chrono::milliseconds interval);
    virtual void stop();
    virtual bool isActive() const;

Q_SIGNALS:
    void timeout();

private:
    QTimer m_timer;
};
