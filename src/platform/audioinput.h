#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// One capture of the default microphone. Delivers 16 kHz mono signed 16-bit little-endian
// samples on the thread that owns the object.
class AudioInput : public QObject
{
    Q_OBJECT
public:
    static constexpr int sampleRate = 16000;

    using QObject::QObject;

    // Starts capturing; false with the system's message in `error` when it cannot.
    virtual bool start(QString *error) = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void samplesCaptured(const QByteArray &pcm);
};
