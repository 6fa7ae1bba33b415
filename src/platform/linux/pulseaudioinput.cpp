#include "pulseaudioinput.h"

#include "pulseaudioconnection.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFuture>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <pulse/error.h>
#include <pulse/introspect.h>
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
const QString closedWhileOpening = QStringLiteral("The audio input was closed while it opened");
const QString notInTime = QStringLiteral("The audio server did not open the input in time");
const QString noMicrophone = QStringLiteral("The audio server has no microphone, only outputs' monitors");

// Resumes once `step` has its outcome or `deadline` has passed, whichever comes first.
QCoro::Task<> awaitStep(std::shared_ptr<QPromise<void>> step, QDeadlineTimer deadline, QObject *context)
{
    QTimer::singleShot(std::max<qint64>(0, deadline.remainingTime()), context, [step] {
        step->finish();
    });
    QFuture<void> outcome = step->future();
    co_await outcome;
}

// Drops an operation and its callbacks, cancelled if it still runs; under the loop's lock.
void releaseOperation(pa_operation *&operation)
{
    if (!operation) {
        return;
    }
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
    operation = nullptr;
}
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
                co_return closedWhileOpening;
            }
            m_connection = std::move(connection);
            qCDebug(lcPulseAudioInput) << "the audio server is connected anew";
        }
        bool connectionLost = false;
        QCoro::Task<std::optional<QString>> opening = openStream(&connectionLost);
        std::optional<QString> error = co_await std::move(opening);
        if (self && (!error || error == notInTime)) {
            Q_EMIT serverAnswered(!error);
        }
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
    QPointer<PulseAudioInput> self(this);
    QElapsedTimer clock;
    clock.start();
    // One bound for the look at the sources and the stream's opening.
    const QDeadlineTimer deadline(streamStartTimeout);

    // Which source to open, asked now: the default may be an output's monitor (the microphone
    // went, or the user chose it), and a stream there would record the speakers.
    std::shared_ptr<QPromise<void>> step;
    bool asked = false;
    {
        PulseAudioConnection::Locker locker(*m_connection);
        m_opening = std::make_shared<QPromise<void>>();
        m_opening->start();
        step = m_opening;
        asked = lookUpSources();
    }
    if (!asked) {
        const QString error = m_connection->lastError();
        close();
        co_return QStringLiteral("The audio input could not be opened: ") + error;
    }
    co_await awaitStep(step, deadline, this);
    if (!self || m_opening != step) {
        co_return closedWhileOpening;
    }
    bool answered = false;
    QByteArray microphone;
    bool found = false;
    {
        PulseAudioConnection::Locker locker(*m_connection);
        answered = m_lookup.serverAnswered && m_lookup.listed;
        found = !m_lookup.microphones.isEmpty();
        // The default when it is a microphone, so the stream follows the user's choice as before.
        if (found && !m_lookup.microphones.contains(m_lookup.defaultSource)) {
            microphone = m_lookup.microphones.constFirst();
        }
        releaseOperation(m_lookup.server);
        releaseOperation(m_lookup.sources);
    }
    if (!answered) {
        *connectionLost = !m_connection->isReady();
        const QString error = *connectionLost
            ? QStringLiteral("The audio input could not be opened: ") + m_connection->lastError()
            : notInTime;
        close();
        co_return error;
    }
    if (!found) {
        close();
        co_return noMicrophone;
    }
    if (!microphone.isEmpty()) {
        qCInfo(lcPulseAudioInput) << "the default source is an output's monitor: another microphone is recorded";
    }

    std::optional<QString> refused;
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
        step = m_opening;
        m_source = Source::unknown;
        m_holding = true;
        pa_stream_set_state_callback(m_stream, onStreamState, this);
        pa_stream_set_read_callback(m_stream, onReadable, this);
        pa_stream_set_moved_callback(m_stream, onMoved, this);
        pa_buffer_attr attributes;
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = uint32_t(-1);
        attributes.prebuf = uint32_t(-1);
        attributes.minreq = uint32_t(-1);
        attributes.fragsize = fragmentBytes;
        if (pa_stream_connect_record(m_stream, microphone.isEmpty() ? nullptr : microphone.constData(), &attributes,
                PA_STREAM_ADJUST_LATENCY)
            != 0) {
            const QString error = m_connection->lastError();
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
            refused = QStringLiteral("The audio input could not be opened: ") + error;
        }
    }
    if (refused) {
        close();
        co_return refused;
    }
    // The stream's state changes on the server's thread; the wait for it runs on the event
    // loop, and a server that never answers fails the start instead of holding it.
    co_await awaitStep(step, deadline, this);
    if (!self || !m_stream || m_opening != step) {
        co_return closedWhileOpening;
    }
    pa_stream_state_t state = PA_STREAM_TERMINATED;
    Source source = Source::unknown;
    {
        PulseAudioConnection::Locker locker(*m_connection);
        state = pa_stream_get_state(m_stream);
        source = m_source;
        // Ready, and its source known to be a microphone.
        m_started = state == PA_STREAM_READY && source == Source::microphone;
    }
    if (source == Source::monitor) {
        // The default changed to a monitor since the look, or the server put the stream there.
        close();
        co_return noMicrophone;
    }
    if (state != PA_STREAM_READY || source != Source::microphone) {
        *connectionLost = !m_connection->isReady();
        const QString error = state == PA_STREAM_CREATING || state == PA_STREAM_UNCONNECTED || state == PA_STREAM_READY
            ? notInTime
            : QStringLiteral("The audio input could not be opened: ") + m_connection->lastError();
        // Not the caller's stop: the start may still try again on a new connection.
        close();
        co_return error;
    }
    qCDebug(lcPulseAudioInput).nospace() << "timing: record stream ready in " << clock.nsecsElapsed() / 1000 << " us";
    co_return std::nullopt;
}

bool PulseAudioInput::lookUpSources()
{
    m_lookup = {};
    pa_context *context = m_connection->context();
    m_lookup.server = pa_context_get_server_info(context, onServerInfo, this);
    m_lookup.sources = pa_context_get_source_info_list(context, onSourceListed, this);
    // Ends the wait also when the connection ends first: libpulse then cancels both, unanswered.
    for (pa_operation *operation : { m_lookup.server, m_lookup.sources }) {
        if (operation) {
            pa_operation_set_state_callback(operation, onLookupState, this);
        }
    }
    return m_lookup.server && m_lookup.sources;
}

void PulseAudioInput::onServerInfo(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *self = static_cast<PulseAudioInput *>(userdata);
    if (info) {
        self->m_lookup.serverAnswered = true;
        self->m_lookup.defaultSource = QByteArray(info->default_source_name);
    }
}

void PulseAudioInput::onSourceListed(pa_context *, const pa_source_info *info, int last, void *userdata)
{
    auto *self = static_cast<PulseAudioInput *>(userdata);
    if (last > 0) {
        self->m_lookup.listed = true;
    } else if (last == 0 && info->monitor_of_sink == PA_INVALID_INDEX) {
        // By what it is, not by its name: a remapped monitor is a source of its own, a line in.
        self->m_lookup.microphones.append(QByteArray(info->name));
    }
}

void PulseAudioInput::onLookupState(pa_operation *, void *userdata)
{
    auto *self = static_cast<PulseAudioInput *>(userdata);
    for (pa_operation *operation : { self->m_lookup.server, self->m_lookup.sources }) {
        if (operation && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            return;
        }
    }
    if (self->m_opening) {
        self->m_opening->finish();
    }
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
    if (m_connection && (m_stream || m_opening)) {
        // Under the lock no callback is running, and none of this input's runs after it.
        PulseAudioConnection::Locker locker(*m_connection);
        releaseOperation(m_lookup.server);
        releaseOperation(m_lookup.sources);
        releaseOperation(m_sourceCheck);
        m_started = false;
        if (m_stream) {
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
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
                // What the server has handed over already is the end of the speech: keep it, when
                // it is known to come from a microphone.
                QByteArray rest = readAvailable(m_stream);
                if (m_source != Source::monitor) {
                    pa_stream_disconnect(m_stream);
                }
                pa_stream_unref(m_stream);
                if (!m_holding) {
                    QMutexLocker pending(&m_pendingLock);
                    m_pending += rest;
                }
            }
            m_stream = nullptr;
        }
        m_holding = false;
        m_held.clear();
        // A start still waiting on the server has its outcome: closed.
        if (m_opening) {
            m_opening->finish();
            m_opening.reset();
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
    if (state == PA_STREAM_READY) {
        self->m_ready = true;
        // The start succeeds once the source is known to be a microphone.
        self->checkSource(stream);
        return;
    }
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
    }
}

void PulseAudioInput::onMoved(pa_stream *stream, void *userdata)
{
    // The server moved the stream, its source gone (a headset unplugged) or the default changed.
    // The server sends the move before any sample of the new source, so holding back from here
    // on keeps every sample of a monitor out.
    auto *self = static_cast<PulseAudioInput *>(userdata);
    if (self->m_source != Source::monitor) {
        qCInfo(lcPulseAudioInput) << "the record stream was moved to another source";
        self->checkSource(stream);
    }
}

void PulseAudioInput::checkSource(pa_stream *stream)
{
    m_holding = true;
    m_source = Source::unknown;
    releaseOperation(m_sourceCheck);
    m_sourceCheck = pa_context_get_source_info_by_index(
        pa_stream_get_context(stream), pa_stream_get_device_index(stream), onSourceChecked, this);
}

void PulseAudioInput::onSourceChecked(pa_context *, const pa_source_info *info, int last, void *userdata)
{
    // No answer (last < 0) when the source has gone meanwhile: the server then moves the stream
    // again or ends it, and that is seen as well.
    if (last != 0 || !info) {
        return;
    }
    auto *self = static_cast<PulseAudioInput *>(userdata);
    if (info->monitor_of_sink == PA_INVALID_INDEX) {
        self->sourceIsMicrophone();
    } else if (self->m_stream) {
        self->sourceIsMonitor(self->m_stream);
    }
}

void PulseAudioInput::sourceIsMicrophone()
{
    m_source = Source::microphone;
    m_holding = false;
    const QByteArray held = std::exchange(m_held, {});
    if (!held.isEmpty()) {
        queueDelivery(held);
    }
    if (m_opening) {
        m_opening->finish();
    }
}

void PulseAudioInput::sourceIsMonitor(pa_stream *stream)
{
    // What the speakers play is not the user's speech: nothing of it goes out, and the stream is
    // closed now rather than when the owner gets to stop it.
    qCWarning(lcPulseAudioInput) << "the record stream is on an output's monitor, which is never recorded: closed";
    m_source = Source::monitor;
    m_held.clear();
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    // Its end is this report, not the server's.
    m_ready = false;
    if (m_opening) {
        m_opening->finish();
    }
    if (m_started) {
        m_started = false;
        QMetaObject::invokeMethod(
            this,
            [this, stream = m_streamNumber] {
                reportFailure(stream, QStringLiteral("The record stream was moved to an output's monitor"));
            },
            Qt::QueuedConnection);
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
    if (self->m_holding) {
        self->m_held += fragment;
        return;
    }
    self->queueDelivery(fragment);
}

void PulseAudioInput::queueDelivery(const QByteArray &fragment)
{
    QMutexLocker pending(&m_pendingLock);
    m_pending += fragment;
    if (!m_deliveryQueued) {
        m_deliveryQueued = true;
        QMetaObject::invokeMethod(this, &PulseAudioInput::deliver, Qt::QueuedConnection);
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
