/*
 * Opens and owns one PulseAudio client connection served by a threaded main loop, and tracks
 * whether the server has any source that is not a sink's monitor. open() starts the loop, connects
 * the context, then waits under the loop's lock for READY and for a first source list, against one
 * shared deadline and an optional Cancel. From then on, a subscription re-lists the sources on
 * every source event, and the list callbacks update m_hasMicrophone and signal the loop so blocked
 * waits wake. dropSoon() defers the disconnect to the loop's next turn. The destructor clears the
 * callbacks under the lock before disconnecting, then stops and frees the loop.
 */
#include "pulseaudioconnection.h"

#include <QScopeGuard>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

namespace
{
// A local server answers in milliseconds; one that does not is hung.
constexpr pa_usec_t connectTimeout = 3 * PA_USEC_PER_SEC;

// Lives on open()'s stack and is read by the timer on the loop thread, so the timer must be freed
// before open() returns; freeTimer, declared after it, does that.
struct ConnectWait {
    pa_threaded_mainloop *loop = nullptr;
    bool timedOut = false;
};

// userdata is the loop, not the connection: each state change only wakes a waiter, which then
// reads the state itself.
void signalLoop(pa_context *, void *userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(userdata), 0);
}

void connectTimedOut(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
{
    auto *wait = static_cast<ConnectWait *>(userdata);
    // Set before the signal, under the loop's lock, so the woken waiter sees it.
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

void PulseAudioConnection::Cancel::cancel()
{
    // Set before m_lock is taken, so an open() that registers its loop afterwards still sees it at
    // its own check after registering.
    m_cancelled = true;
    // Signalled under the loop's lock: an open() between its look at the flag and its wait
    // cannot miss it.
    std::lock_guard guard(m_lock);
    // Null unless an open() is between registering its loop and forgetting it.
    if (m_waiting) {
        pa_threaded_mainloop_lock(m_waiting);
        pa_threaded_mainloop_signal(m_waiting, 0);
        pa_threaded_mainloop_unlock(m_waiting);
    }
}

std::unique_ptr<PulseAudioConnection> PulseAudioConnection::open(QString *error, bool *notAnswering, Cancel *cancel)
{
    if (notAnswering) {
        *notAnswering = false;
    }
    const auto cancelled = [cancel] {
        return cancel && cancel->m_cancelled;
    };
    // A cancel and a timeout both report notAnswering; only the message tells them apart.
    const auto gaveUp = [&] {
        *error = cancelled() ? QStringLiteral("Connecting to the audio server was given up")
                             : QStringLiteral("The audio server did not answer");
        if (notAnswering) {
            *notAnswering = true;
        }
        return nullptr;
    };
    std::unique_ptr<PulseAudioConnection> connection(new PulseAudioConnection);
    connection->m_loop = pa_threaded_mainloop_new();
    if (!connection->m_loop || pa_threaded_mainloop_start(connection->m_loop) < 0) {
        *error = QStringLiteral("The audio system's event loop could not be started");
        return nullptr;
    }
    // Set only once the loop runs: the destructor stops only a started loop but frees any created
    // one.
    connection->m_started = true;
    if (cancel) {
        std::lock_guard guard(cancel->m_lock);
        cancel->m_waiting = connection->m_loop;
    }
    // Before the loop goes with a failed connection, and not under the loop's lock (a cancel
    // takes that after its own).
    const auto forgetLoop = qScopeGuard([cancel] {
        if (cancel) {
            std::lock_guard guard(cancel->m_lock);
            cancel->m_waiting = nullptr;
        }
    });
    // Checked after registering, so a cancel that came earlier is seen here, and one that comes
    // later signals the loop.
    if (cancelled()) {
        return gaveUp();
    }

    // Declared after connection, so on an early return the lock is released before the destructor
    // takes it again; wait() releases it while blocked.
    Locker locker(*connection);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(connection->m_loop);
    connection->m_context = pa_context_new(api, "Tavlen");
    if (!connection->m_context) {
        *error = QStringLiteral("The audio system refused a new connection");
        return nullptr;
    }
    pa_context_set_state_callback(connection->m_context, signalLoop, connection->m_loop);
    // With no server running, none is spawned and the connect fails instead.
    if (pa_context_connect(connection->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *error = connection->lastError();
        return nullptr;
    }
    // One deadline for the connection and the first source list: a server can accept the
    // connection and then stop answering (stopped, or hung), and the check must still end.
    ConnectWait wait { connection->m_loop };
    pa_time_event *timer
        = pa_context_rttime_new(connection->m_context, pa_rtclock_now() + connectTimeout, connectTimedOut, &wait);
    const auto freeTimer = qScopeGuard([api, timer] {
        if (timer) {
            api->time_free(timer);
        }
    });
    pa_context_state_t state = pa_context_get_state(connection->m_context);
    // Each step (connecting, authorizing, naming) signals the loop; the loop ends on READY, on a
    // failed or terminated state, on the timer, or on a cancel.
    while (PA_CONTEXT_IS_GOOD(state) && state != PA_CONTEXT_READY && !wait.timedOut && !cancelled()) {
        connection->wait();
        state = pa_context_get_state(connection->m_context);
    }
    if (state != PA_CONTEXT_READY) {
        // A state still good here means the timer or a cancel ended the wait, not the server.
        if (PA_CONTEXT_IS_GOOD(state)) {
            return gaveUp();
        }
        *error = connection->lastError();
        return nullptr;
    }

    // Follow the sources from here on; the first answer is waited for so it is known at once.
    pa_context_set_subscribe_callback(connection->m_context, onSourceEvent, connection.get());
    // Its reply is not waited for, and a failure to ask is ignored.
    if (pa_operation *subscribed
        = pa_context_subscribe(connection->m_context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr)) {
        pa_operation_unref(subscribed);
    }
    // If the query cannot be sent, open() still succeeds, with hasMicrophone false.
    if (pa_operation *query = connection->querySources()) {
        // A connection lost meanwhile cancels the query and wakes the wait.
        while (pa_operation_get_state(query) == PA_OPERATION_RUNNING && !wait.timedOut && !cancelled()) {
            connection->wait();
        }
        const bool answered = pa_operation_get_state(query) != PA_OPERATION_RUNNING;
        if (!answered) {
            pa_operation_cancel(query);
        }
        pa_operation_unref(query);
        if (!answered) {
            return gaveUp();
        }
    }
    return connection;
}

void PulseAudioConnection::onSourceEvent(pa_context *, pa_subscription_event_type_t type, uint32_t, void *userdata)
{
    // A new, changed or removed source asks for the whole list again rather than for that one
    // source.
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE) {
        return;
    }
    if (pa_operation *query = static_cast<PulseAudioConnection *>(userdata)->querySources()) {
        pa_operation_unref(query);
    }
}

pa_operation *PulseAudioConnection::querySources()
{
    return pa_context_get_source_info_list(m_context, onSourceInfo, this);
}

void PulseAudioConnection::onSourceInfo(pa_context *, const pa_source_info *info, int last, void *userdata)
{
    auto *self = static_cast<PulseAudioConnection *>(userdata);
    if (last == 0) {
        // Adds one for each non-monitor entry; with a microphone and a monitor listed, the count
        // ends at 1.
        self->m_microphonesSeen += info && info->monitor_of_sink == PA_INVALID_INDEX;
        return;
    }
    // Replies come in order, so one list is never mixed with the next.
    if (last > 0) {
        // A negative last (error) leaves the published value as it was, but still resets the count
        // for the next list.
        self->m_hasMicrophone = self->m_microphonesSeen > 0;
    }
    self->m_microphonesSeen = 0;
    self->signal();
}

PulseAudioConnection::~PulseAudioConnection()
{
    if (m_context) {
        Locker locker(*this);
        if (m_drop) {
            pa_threaded_mainloop_get_api(m_loop)->defer_free(m_drop);
            m_drop = nullptr;
        }
        // Cleared first, so no callback reaches an object being torn down.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    // Called after the Locker's scope has ended, so the loop is stopped without its lock held.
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

void PulseAudioConnection::dropSoon()
{
    // At most one deferred drop is pending at a time.
    if (!m_drop) {
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
        m_drop = api->defer_new(api, dropNow, this);
    }
}

void PulseAudioConnection::dropNow(pa_mainloop_api *api, pa_defer_event *event, void *userdata)
{
    auto *self = static_cast<PulseAudioConnection *>(userdata);
    api->defer_free(event);
    // Cleared so the destructor does not free this event a second time.
    self->m_drop = nullptr;
    // Its streams end with it, here and on the server; a capture still running hears so.
    pa_context_disconnect(self->m_context);
    // Wakes any waiter, which then sees the context no longer ready.
    self->signal();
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
    // Reads the context's last error, so m_context must exist.
    return QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
}
