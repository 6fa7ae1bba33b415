#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// A value that goes from `from` to `to` and back, ease-in-out (quadratic) over `duration`
// milliseconds each way, forever, as a looping reversing animation drives it, but that changes
// only in `step`s: each step is shown at the moment the eased value reaches it, and nothing
// runs between two steps.
// While any animation runs, the threaded scene-graph render loop (Qt 6.4) draws the whole window
// at every animation tick, even when nothing drawn has changed: 60 to over 90 frames a second on
// a display without vsync (Xvfb), each drawn by the processor under software rendering. A slow
// pulse of a small icon changes visibly only a few times a second.
class SteppedPulse : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(qreal from READ from WRITE setFrom NOTIFY fromChanged FINAL)
    Q_PROPERTY(qreal to READ to WRITE setTo NOTIFY toChanged FINAL)
    // Milliseconds each way.
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged FINAL)
    // The largest change between two shown values; the steps divide the range evenly.
    Q_PROPERTY(qreal step READ step WRITE setStep NOTIFY stepChanged FINAL)
    // Starting it again starts from `from`.
    Q_PROPERTY(bool running READ isRunning WRITE setRunning NOTIFY runningChanged FINAL)
    Q_PROPERTY(qreal value READ value NOTIFY valueChanged FINAL)

public:
    explicit SteppedPulse(QObject *parent = nullptr);

    qreal from() const;
    void setFrom(qreal from);
    qreal to() const;
    void setTo(qreal to);
    int duration() const;
    void setDuration(int milliseconds);
    qreal step() const;
    void setStep(qreal step);
    bool isRunning() const;
    void setRunning(bool running);
    qreal value() const;

    // Steps each way: the range divided into equal steps no larger than `step`.
    int stepCount() const;

    struct Sample {
        qreal value;
        // When the shown value changes next, in milliseconds since the start.
        qint64 nextChangeMs;
    };
    // What is shown `elapsedMs` after the start.
    Sample sampleAt(qint64 elapsedMs) const;

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void fromChanged();
    void toChanged();
    void durationChanged();
    void stepChanged();
    void runningChanged();
    void valueChanged();

private:
    // The step reached `progress` (0 to 1) of the way, and the progress at which the next begins.
    std::pair<int, qreal> stepAt(qreal progress) const;
    void restart();
    void advance();
    void setValue(qreal value);

    qreal m_from = 0;
    qreal m_to = 1;
    int m_duration = 250;
    qreal m_step = 0.1;
    bool m_running = false;
    bool m_complete = true; // false only while QML sets the properties
    qreal m_value = 0;
    QElapsedTimer m_clock;
    QTimer m_timer;
};
