#pragma once

#include "audioinput.h"

#include <QAudioDevice>
#include <QPointer>

class QAudioSource;
class QIODevice;

// A capture through Qt Multimedia (PulseAudio backend) in 16 kHz mono Int16.
class QtAudioInput : public AudioInput
{
    Q_OBJECT
public:
    explicit QtAudioInput(const QAudioDevice &device, QObject *parent = nullptr);
    ~QtAudioInput() override;

    bool start(QString *error) override;
    void stop() override;

private:
    void readAvailable();

    QAudioDevice m_device;
    QAudioSource *m_source = nullptr;
    // Owned by the source, which deletes it itself when the stream fails.
    QPointer<QIODevice> m_io;
    QByteArray m_oddByte; // keeps samples whole when a read ends mid-sample
};
