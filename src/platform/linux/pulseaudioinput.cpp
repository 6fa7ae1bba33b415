#include "pulseaudioinput.h"

#include "pulseaudioconnection.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <qcoro/qcorofuture.h>

namespace
{
Q_LOGGING_CATEGORY(lcPulseAudioInput, "tavlen.platform.pulseaudio")
// A local server opens a stream in milliseconds; one that does not is hung.
constexpr std::chrono::milliseconds streamStartTimeout { 2000 };
// Fragments of 20 ms keep the recogniser close behind the speaker.
constexpr uint32_t fragmentBytes = AudioInput::sampleRate / 50 * sizeof(qint16);
} // namespace

PulseAudioInput::PulseAudioInput(std::shared_ptr<PulseAudioConnection> connection, Reconnect reconnect, QObject *parent)
    : AudioInput(parent), m_connection(std::move(connection)), m_reconnect(std::move(reconnect))
{ }

PulseAudioInput::~PulseAudioInput()
{
    stop();
}

QCoro::Task<std::optional<QString>> PulseAudioInput::start()
{
    stop();
    QPointer<PulseAudioInput> self(this);
    const quint64 stops = m_stops;
    // A connection that ended (the server went away or was restarted, or the connection was
    // dropped) is made anew, so the start records on the server as it is now. A live one costs
    // no more than the look at its state.
    for (int attempt = 0;; ++attempt) {
        if ((!m_connection || !m_connection->isReady()) && m_reconnect) {
            QCoro::Task<std::shared_ptr<PulseAudioConnection>> reconnecting = m_reconnect();
            std::shared_ptr<PulseAudioConnection> connection = co_await std::move(reconnecting);
            if (!self || m_stops != stops) {
                co_return QStringLiteral("The audio input was closed while it opened");
            }
            m_connection = std::move(connection);
            qCDebug(lcPulseAudioInput) << "the audio server is connected anew";
        }
        bool connectionLost = false;
        QCoro::Task<std::optional<QString>> opening = openStream(&connectionLost);
        std::optional<QString> error = co_await std::move(opening);
        // The server went away as the stream opened, the connection not yet known to be gone
        // before: one more try, on a new connection.
        if (!error || !connectionLost || attempt > 0 || !self || m_stops != stops || !m_reconnect) {
            co_return error;
        }
    }
}

QCoro::Task<std::optional<QString>> PulseAudioInput::openStream(bool *connectionLost)
{
    if (!m_connection || !m_connection->isReady()) {
        co_return QStringLiteral("The audio server is not connected");
    }
    {
        PulseAudioConnection::Locker locker(*m_connection);
        const pa_sample_spec spec { PA_SAMPLE_S16LE, sampleRate, 1 };
        m_stream = pa_stream_new(m_connection->context(), "Dictation", &spec, nullptr);
        ++m_streamNumber;
        if (!m_stream) {
            co_return m_connection->lastError();
        }
        m_opening = std::make_shared<QPromise<void>>();
        m_opening->start();
        pa_stream_set_state_callback(m_stream, onStreamState, this);
        pa_stream_set_read_callback(m_stream, onReadable, this);
        pa_buffer_attr attributes;
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = uint32_t(-1);
        attributes.prebuf = uint32_t(-1);
        attributes.minreq = uint32_t(-1);
        attributes.fragsize = fragmentBytes;
        if (pa_stream_connect_record(m_stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) != 0) {
            const QString error = m_connection->lastError();
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
            co_return QStringLiteral("The audio input could not be opened: ") + error;
        }
    }
    // The stream's state changes on the server's thread; the wait for it runs on the event
    // loop, and a server that never answers fails the start instead of holding it.
    QPointer<PulseAudioInput> self(this);
    const quint64 number = m_streamNumber;
    QElapsedTimer clock;
    clock.start();
    std::shared_ptr<QPromise<void>> opening = m_opening;
    QTimer::singleShot(streamStartTimeout, this, [opening] {
        opening->finish();
    });
    QFuture<void> outcome = opening->future();
    co_await outcome;
    if (!self || !m_stream || m_streamNumber != number) {
        co_return QStringLiteral("The audio input was closed while it opened");
    }
    pa_stream_state_t state = PA_STREAM_TERMINATED;
    {
        PulseAudioConnection::Locker locker(*m_connection);
        state = pa_stream_get_state(m_stream);
    }
    if (state != PA_STREAM_READY) {
        *connectionLost = !m_connection->isReady();
        const QString error = state == PA_STREAM_CREATING || state == PA_STREAM_UNCONNECTED
            ? QStringLiteral("The audio server did not open the input in time")
            : QStringLiteral("The audio input could not be opened: ") + m_connection->lastError();
        // Not the caller's stop: the start may still try again on a new connection.
        close();
        co_return error;
    }
    qCDebug(lcPulseAudioInput).nospace() << "timing: record stream ready in " << clock.nsecsElapsed() / 1000 << " us";
    co_return std::nullopt;
}

void PulseAudioInput::stop()
{
    ++m_stops;
    close();
}

void PulseAudioInput::close()
{
    const bool closed = m_stream != nullptr;
    bool late = false;
    if (m_stream) {
        // Under the lock no callback is running, and none of this input's runs after it.
        PulseAudioConnection::Locker locker(*m_connection);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        m_ready = false;
        if (pa_stream_get_state(m_stream) == PA_STREAM_CREATING) {
            // The server has not made the stream yet, and libpulse cannot take back a stream it
            // has asked for: once the server makes it, it would record, uncorked, until the
            // connection ends. It is closed as soon as the server gets to it; that callback owns
            // this reference from here on.
            pa_stream_set_state_callback(m_stream, closeWhenMade, m_connection.get());
            late = true;
        } else {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            // What the server has handed over already is the end of the speech: keep it.
            QByteArray rest = readAvailable(m_stream);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            QMutexLocker pending(&m_pendingLock);
            m_pending += rest;
        }
        m_stream = nullptr;
        // A start still waiting on the server has its outcome: closed.
        if (m_opening) {
            m_opening->finish();
        }
    }
    if (closed) {
        qCDebug(lcPulseAudioInput) << (late ? "timing: record stream closed (the server closes it once it has made it)"
                                            : "timing: record stream closed");
    }
    deliver();
}

void PulseAudioInput::closeWhenMade(pa_stream *stream, void *userdata)
{
    // On the server's thread, under the loop's lock; libpulse holds its own reference meanwhile.
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        // Ends as TERMINATED once the server has deleted it, or as FAILED with the connection.
        pa_stream_disconnect(stream);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
        pa_context *context = pa_stream_get_context(stream);
        // libpulse gives a stream up after 30 s without an answer and forgets it, but a server
        // that was only held up still makes it later, uncorked, for a connection that no longer
        // knows it. Only ending the connection closes it on the server.
        const bool unanswered = pa_stream_get_state(stream) == PA_STREAM_FAILED
            && pa_context_errno(context) == PA_ERR_TIMEOUT && PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        if (unanswered) {
            qCWarning(lcPulseAudioInput) << "the audio server never answered a record stream: the connection is "
                                            "dropped, so the server closes the stream if it makes it later";
            // Not from inside this callback: libpulse is still walking its lists.
            static_cast<PulseAudioConnection *>(userdata)->dropSoon();
        }
        break;
    }
    default:
        break;
    }
}

QByteArray PulseAudioInput::readAvailable(pa_stream *stream)
{
    QByteArray fragment;
    const void *data = nullptr;
    size_t size = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &size) < 0 || size == 0) {
            break;
        }
        if (data) {
            fragment.append(static_cast<const char *>(data), qsizetype(size));
        } else {
            fragment.append(qsizetype(size), '\0'); // a hole in the stream: silence
        }
        pa_stream_drop(stream);
    }
    return fragment;
}

void PulseAudioInput::onStreamState(pa_stream *stream, void *userdata)
{
    auto *self = static_cast<PulseAudioInput *>(userdata);
    self->m_connection->signal();
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (self->m_opening && state != PA_STREAM_CREATING && state != PA_STREAM_UNCONNECTED) {
        self->m_opening->finish();
    }
    // Our own stop clears this callback first: an end seen here after the stream ran is the
    // server's (it went away, or the source was removed).
    if (self->m_ready && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
        self->m_ready = false;
        const QString message = QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
        QMetaObject::invokeMethod(
            self,
            [self, message, stream = self->m_streamNumber] {
                self->reportFailure(stream, message);
            },
            Qt::QueuedConnection);
    } else if (state == PA_STREAM_READY) {
        self->m_ready = true;
    }
}

void PulseAudioInput::reportFailure(quint64 stream, const QString &message)
{
    // A stop or a new start since then: that capture is not the one that failed.
    if (!m_stream || stream != m_streamNumber) {
        return;
    }
    qCWarning(lcPulseAudioInput) << "the record stream ended:" << message;
    // What arrived before the end still goes out first.
    deliver();
    Q_EMIT failed(message);
}

void PulseAudioInput::onReadable(pa_stream *stream, size_t, void *userdata)
{
    auto *self = static_cast<PulseAudioInput *>(userdata);
    const QByteArray fragment = readAvailable(stream);
    if (fragment.isEmpty()) {
        return;
    }
    QMutexLocker pending(&self->m_pendingLock);
    self->m_pending += fragment;
    if (!self->m_deliveryQueued) {
        self->m_deliveryQueued = true;
        QMetaObject::invokeMethod(self, &PulseAudioInput::deliver, Qt::QueuedConnection);
    }
}

void PulseAudioInput::deliver()
{
    QByteArray samples;
    {
        QMutexLocker pending(&m_pendingLock);
        samples.swap(m_pending);
        m_deliveryQueued = false;
    }
    if (!samples.isEmpty()) {
        Q_EMIT samplesCaptured(samples);
    }
}
