#pragma once

#include "audioinput.h"

#include <QMutex>
#include <QPromise>
#include <functional>
#include <memory>

class PulseAudioConnection;
struct pa_stream;

// A record stream from the server's default source in 16 kHz mono s16le. The server's
// thread hands each fragment over; the owner's thread emits it.
class PulseAudioInput : public AudioInput
{
    Q_OBJECT
public:
    // Gives a connection to the server as it is now, made anew when the last one ended.
    using Reconnect = std::function<QCoro::Task<std::shared_ptr<PulseAudioConnection>>()>;

    explicit PulseAudioInput(
        std::shared_ptr<PulseAudioConnection> connection, Reconnect reconnect = {}, QObject *parent = nullptr);
    ~PulseAudioInput() override;

    QCoro::Task<std::optional<QString>> start() override;
    void stop() override;

private:
    // One attempt on the current connection; `connectionLost` tells a failure that a new
    // connection may mend.
    QCoro::Task<std::optional<QString>> openStream(bool *connectionLost);
    // Closes the stream, if any, without ending a start that is under way.
    void close();
    static void onStreamState(pa_stream *stream, void *userdata);
    static void onReadable(pa_stream *stream, size_t bytes, void *userdata);
    // The state callback of a stream given up on before the server made it: closes and releases
    // it; `userdata` is its connection.
    static void closeWhenMade(pa_stream *stream, void *userdata);
    // Takes every fragment the server has handed over; under the connection's lock.
    static QByteArray readAvailable(pa_stream *stream);
    void deliver();
    void reportFailure(quint64 stream, const QString &message);

    std::shared_ptr<PulseAudioConnection> m_connection;
    Reconnect m_reconnect;
    quint64 m_stops = 0; // a start waiting for a connection ends when this moves
    pa_stream *m_stream = nullptr;
    // Finished once the stream opening has an outcome; under the connection's lock.
    std::shared_ptr<QPromise<void>> m_opening;
    // The stream has run; under the connection's lock.
    bool m_ready = false;
    quint64 m_streamNumber = 0; // which stream a failure report is about

    QMutex m_pendingLock;
    QByteArray m_pending;
    bool m_deliveryQueued = false;
};
