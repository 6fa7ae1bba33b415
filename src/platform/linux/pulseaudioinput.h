#pragma once

#include "audioinput.h"

#include <QMutex>

#include <memory>

class PulseAudioConnection;
struct pa_stream;

// A record stream from the server's default source in 16 kHz mono s16le. The server's
// thread hands each fragment over; the owner's thread emits it.
class PulseAudioInput : public AudioInput
{
    Q_OBJECT
public:
    explicit PulseAudioInput(std::shared_ptr<PulseAudioConnection> connection, QObject *parent = nullptr);
    ~PulseAudioInput() override;

    bool start(QString *error) override;
    void stop() override;

private:
    static void onStreamState(pa_stream *stream, void *userdata);
    static void onReadable(pa_stream *stream, size_t bytes, void *userdata);
    void deliver();

    std::shared_ptr<PulseAudioConnection> m_connection;
    pa_stream *m_stream = nullptr;

    QMutex m_pendingLock;
    QByteArray m_pending;
    bool m_deliveryQueued = false;
};
