#include "pulseaudioinput.h"

#include "pulseaudioconnection.h"

#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

namespace {
// Fragments of 20 ms keep the recogniser close behind the speaker.
constexpr uint32_t fragmentBytes = AudioInput::sampleRate / 50 * sizeof(qint16);
} // namespace

PulseAudioInput::PulseAudioInput(std::shared_ptr<PulseAudioConnection> connection, QObject *parent)
    : AudioInput(parent), m_connection(std::move(connection))
{ }

PulseAudioInput::~PulseAudioInput()
{
    stop();
}

bool PulseAudioInput::start(QString *error)
{
    stop();
    if (!m_connection || !m_connection->isReady()) {
        *error = QStringLiteral("The audio server is not connected");
        return false;
    }
    PulseAudioConnection::Locker locker(*m_connection);
    const pa_sample_spec spec{PA_SAMPLE_S16LE, sampleRate, 1};
    m_stream = pa_stream_new(m_connection->context(), "Dictation", &spec, nullptr);
    if (!m_stream) {
        *error = m_connection->lastError();
        return false;
    }
    pa_stream_set_state_callback(m_stream, onStreamState, this);
    pa_stream_set_read_callback(m_stream, onReadable, this);
    pa_buffer_attr attributes;
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(-1);
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    attributes.fragsize = fragmentBytes;
    bool ready = false;
    if (pa_stream_connect_record(m_stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) == 0) {
        pa_stream_state_t state = pa_stream_get_state(m_stream);
        while (state == PA_STREAM_CREATING || state == PA_STREAM_UNCONNECTED) {
            m_connection->wait();
            state = pa_stream_get_state(m_stream);
        }
        ready = state == PA_STREAM_READY;
    }
    if (!ready) {
        *error = QStringLiteral("The audio input could not be opened: ") + m_connection->lastError();
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
        return false;
    }
    return true;
}

void PulseAudioInput::stop()
{
    if (m_stream) {
        // Under the lock no callback is running, and none runs after it.
        PulseAudioConnection::Locker locker(*m_connection);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    QMutexLocker pending(&m_pendingLock);
    m_pending.clear();
}

void PulseAudioInput::onStreamState(pa_stream *, void *userdata)
{
    auto *self = static_cast<PulseAudioInput *>(userdata);
    self->m_connection->signal();
}

void PulseAudioInput::onReadable(pa_stream *stream, size_t, void *userdata)
{
    auto *self = static_cast<PulseAudioInput *>(userdata);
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
