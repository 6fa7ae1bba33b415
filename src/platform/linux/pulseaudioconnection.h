#pragma once

#include <QString>

#include <memory>

struct pa_context;
struct pa_threaded_mainloop;

// One connection to the PulseAudio server, served by its own main-loop thread. Every call
// into the context from another thread must hold the loop's lock (`Locker`); the teardown
// does too, so the loop thread never sees the context change under it.
class PulseAudioConnection
{
public:
    ~PulseAudioConnection();

    // Connects to the server the environment names (PULSE_SERVER or the user's own); null
    // with the server's message in `error` when it cannot within a few seconds.
    static std::unique_ptr<PulseAudioConnection> open(QString *error);

    // False once the server went away or dropped the connection.
    bool isReady() const;
    pa_context *context() const { return m_context; }
    pa_threaded_mainloop *mainLoop() const { return m_loop; }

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

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    bool m_started = false;
};
