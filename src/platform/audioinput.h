#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// One capture of the default microphone. Delivers 16 kHz mono signed 16-bit little-endian
// samples on the thread that owns the object.
class AudioInput : public QObject
{
    Q_OBJECT
public:
    static constexpr int sampleRate = 16000;

    using QObject::QObject;

    // Starts capturing without holding the calling thread; the system's message when it cannot,
    // none once capturing. Bounded: a server that does not answer fails the start.
    virtual QCoro::Task<std::optional<QString>> start() = 0;
    // Ends the capture. Every sample captured before it goes out through samplesCaptured
    // before it returns: the last words before a stop are never dropped.
    virtual void stop() = 0;

Q_SIGNALS:
    void samplesCaptured(const QByteArray &pcm);
    // The running capture ended without a stop (the device or the audio system went away),
    // with the system's message. Every sample captured before it has gone out already.
    void failed(const QString &message);
};
