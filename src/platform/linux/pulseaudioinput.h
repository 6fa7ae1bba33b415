#pragma once

#include "audioinput.h"

#include <QList>
#include <QMutex>
#include <QPromise>
#include <functional>
#include <memory>

class PulseAudioConnection;
struct pa_context;
struct pa_operation;
struct pa_server_info;
struct pa_source_info;
struct pa_stream;

// A record stream from the server's default source in 16 kHz mono s16le, or from another
// microphone when the default is an output's monitor; a monitor is never recorded, so what the
// speakers play is never taken for dictation. The server's thread hands each fragment over; the
// owner's thread emits it.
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

Q_SIGNALS:
    // Whether the server answered a start on a live connection in time: one that did not is
    // alive but not answering (stopped, or too busy), which is what the user is told.
    void serverAnswered(bool answered);

private:
    // One attempt on the current connection; `connectionLost` tells a failure that a new
    // connection may mend.
    QCoro::Task<std::optional<QString>> openStream(bool *connectionLost);
    // Closes the stream, if any, without ending a start that is under way.
    void close();
    // Asks for the server's default source and its microphones; the answer finishes m_opening.
    // Under the connection's lock.
    bool lookUpSources();
    static void onServerInfo(pa_context *context, const pa_server_info *info, void *userdata);
    static void onSourceListed(pa_context *context, const pa_source_info *info, int last, void *userdata);
    static void onLookupState(pa_operation *operation, void *userdata);
    static void onStreamState(pa_stream *stream, void *userdata);
    static void onReadable(pa_stream *stream, size_t bytes, void *userdata);
    static void onMoved(pa_stream *stream, void *userdata);
    // Holds back what the stream records until its source is known: a microphone's samples then
    // go out, a monitor's are dropped and the stream is closed. Under the connection's lock.
    void checkSource(pa_stream *stream);
    static void onSourceChecked(pa_context *context, const pa_source_info *info, int last, void *userdata);
    void sourceIsMicrophone();
    void sourceIsMonitor(pa_stream *stream);
    // The state callback of a stream given up on before the server made it: closes and releases
    // it; `userdata` is its connection.
    static void closeWhenMade(pa_stream *stream, void *userdata);
    // Takes every fragment the server has handed over; under the connection's lock.
    static QByteArray readAvailable(pa_stream *stream);
    void queueDelivery(const QByteArray &fragment);
    void deliver();
    void reportFailure(quint64 stream, const QString &message);

    std::shared_ptr<PulseAudioConnection> m_connection;
    Reconnect m_reconnect;
    quint64 m_stops = 0; // a start waiting for a connection ends when this moves
    pa_stream *m_stream = nullptr;
    // Finished once the start's current step, the look at the sources or the stream's opening,
    // has an outcome; under the connection's lock.
    std::shared_ptr<QPromise<void>> m_opening;
    // The stream has run; under the connection's lock.
    bool m_ready = false;
    // The start has succeeded on this stream; under the connection's lock.
    bool m_started = false;

    // What the server said of its sources as the start began; under the connection's lock.
    struct SourceLookup {
        pa_operation *server = nullptr;
        pa_operation *sources = nullptr;
        bool serverAnswered = false;
        bool listed = false;
        QByteArray defaultSource;
        QList<QByteArray> microphones;
    };
    SourceLookup m_lookup;
    // The source the stream records, as its last check found; under the connection's lock.
    enum class Source { unknown, microphone, monitor };
    Source m_source = Source::unknown;
    pa_operation *m_sourceCheck = nullptr;
    // Recorded while the source is not known yet; under the connection's lock.
    bool m_holding = false;
    QByteArray m_held;
    quint64 m_streamNumber = 0; // which stream a failure report is about

    QMutex m_pendingLock;
    QByteArray m_pending;
    bool m_deliveryQueued = false;
};
