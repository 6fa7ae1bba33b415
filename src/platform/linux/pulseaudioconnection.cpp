#include "pulseaudioconnection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

namespace {
// A local server answers in milliseconds; one that does not is hung.
constexpr pa_usec_t connectTimeout = 3 * PA_USEC_PER_SEC;

struct ConnectWait
{
    pa_threaded_mainloop *loop = nullptr;
    bool timedOut = false;
};

void signalLoop(pa_context *, void *userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(userdata), 0);
}

void connectTimedOut(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
{
    auto *wait = static_cast<ConnectWait *>(userdata);
    wait->timedOut = true;
    pa_threaded_mainloop_signal(wait->loop, 0);
}
} // namespace

PulseAudioConnection::Locker::Locker(const PulseAudioConnection &connection) : m_loop(connection.m_loop)
{
    pa_threaded_mainloop_lock(m_loop);
}

PulseAudioConnection::Locker::~Locker()
{
    pa_threaded_mainloop_unlock(m_loop);
}

std::unique_ptr<PulseAudioConnection> PulseAudioConnection::open(QString *error)
{
    std::unique_ptr<PulseAudioConnection> connection(new PulseAudioConnection);
    connection->m_loop = pa_threaded_mainloop_new();
    if (!connection->m_loop || pa_threaded_mainloop_start(connection->m_loop) < 0) {
        *error = QStringLiteral("The audio system's event loop could not be started");
        return nullptr;
    }
    connection->m_started = true;

    Locker locker(*connection);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(connection->m_loop);
    connection->m_context = pa_context_new(api, "Tavlen");
    if (!connection->m_context) {
        *error = QStringLiteral("The audio system refused a new connection");
        return nullptr;
    }
    pa_context_set_state_callback(connection->m_context, signalLoop, connection->m_loop);
    if (pa_context_connect(connection->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *error = connection->lastError();
        return nullptr;
    }
    ConnectWait wait{connection->m_loop};
    pa_time_event *timer = pa_context_rttime_new(connection->m_context, pa_rtclock_now() + connectTimeout,
        connectTimedOut, &wait);
    pa_context_state_t state = pa_context_get_state(connection->m_context);
    while (PA_CONTEXT_IS_GOOD(state) && state != PA_CONTEXT_READY && !wait.timedOut) {
        connection->wait();
        state = pa_context_get_state(connection->m_context);
    }
    if (timer) {
        api->time_free(timer);
    }
    if (state != PA_CONTEXT_READY) {
        *error = wait.timedOut ? QStringLiteral("The audio server did not answer") : connection->lastError();
        return nullptr;
    }
    return connection;
}

PulseAudioConnection::~PulseAudioConnection()
{
    if (m_context) {
        Locker locker(*this);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    if (m_started) {
        pa_threaded_mainloop_stop(m_loop);
    }
    if (m_loop) {
        pa_threaded_mainloop_free(m_loop);
    }
}

bool PulseAudioConnection::isReady() const
{
    Locker locker(*this);
    return pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

void PulseAudioConnection::wait()
{
    pa_threaded_mainloop_wait(m_loop);
}

void PulseAudioConnection::signal()
{
    pa_threaded_mainloop_signal(m_loop, 0);
}

QString PulseAudioConnection::lastError() const
{
    return QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
}
