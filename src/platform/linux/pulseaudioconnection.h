#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <pulse/def.h>

struct pa_context;
struct pa_defer_event;
struct pa_mainloop_api;
struct pa_operation;
struct pa_source_info;
struct pa_threaded_mainloop;

// One connection to the PulseAudio server, served by its own main-loop thread. Every call
// into the context from another thread must hold the loop's lock (`Locker`); the teardown
// does too, so the loop thread never sees the context change under it.
class PulseAudioConnection
{
public:
    ~PulseAudioConnection();

    // Lets another thread end an open() that still waits on the server: it gives up at once,
    // as on a server that did not answer; one that begins after the cancel does not wait at all.
    class Cancel
    {
    public:
        void cancel();

    private:
        friend class PulseAudioConnection;
        std::atomic<bool> m_cancelled = false;
        std::mutex m_lock;
        pa_threaded_mainloop *m_waiting = nullptr; // the loop an open() waits on; under m_lock
    };

    // Connects to the server the environment names (PULSE_SERVER or the user's own) and reads
    // its sources; null with the server's message in `error` when it cannot within a few
    // seconds or is cancelled, and `notAnswering` set when the server was there but did not
    // answer by then.
    static std::unique_ptr<PulseAudioConnection> open(
        QString *error, bool *notAnswering = nullptr, Cancel *cancel = nullptr);

    // False once the server went away or dropped the connection, or it was dropped here.
    bool isReady() const;
    // Ends the connection from the loop's next turn, so the server closes every stream it holds
    // for it; for the loop's own callbacks, which must not end it under libpulse's feet. The
    // caller holds the lock or runs on the loop's thread.
    void dropSoon();
    // Whether the server has a source that is not a sink's monitor: a microphone or line
    // input. Kept current from the server's change notices, so reading it costs no round trip.
    bool hasMicrophone() const
    {
        return m_hasMicrophone;
    }
    pa_context *context() const
    {
        return m_context;
    }
    pa_threaded_mainloop *mainLoop() const
    {
        return m_loop;
    }

    // Waits on the loop for a callback's signal; the caller holds the lock.
    void wait();
    void signal();
    QString lastError() const;

    class Locker
    {
    public:
        explicit Locker(const PulseAudioConnection &connection);
        ~Locker();
        Locker(const Locker &) = delete;
        Locker &operator=(const Locker &) = delete;

    private:
        pa_threaded_mainloop *m_loop;
    };

private:
    PulseAudioConnection() = default;

    // Asks for the sources anew; the caller holds the lock or runs on the loop's thread.
    pa_operation *querySources();
    static void onSourceEvent(pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *userdata);
    static void onSourceInfo(pa_context *context, const pa_source_info *info, int last, void *userdata);
    static void dropNow(pa_mainloop_api *api, pa_defer_event *event, void *userdata);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    bool m_started = false;
    std::atomic<bool> m_hasMicrophone = false;
    int m_microphonesSeen = 0; // only touched by the loop's callbacks
    pa_defer_event *m_drop = nullptr; // under the lock
};
