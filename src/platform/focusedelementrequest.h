#pragma once

#include <QString>
#include <atomic>
#include <mutex>

// One caller's claim on work with another process's focused element. The caller gives up at
// its deadline; the work begins only while the caller still waits, so a write never lands
// after its caller went on without it (and pasted the text as well).
class FocusedElementRequest
{
public:
    // What the search for the focused element came to; set before the work runs. Only an
    // application that answered can be said to have no text field in focus.
    enum class Lookup {
        notAsked, // the search has not ended (or never began)
        noBus, // no accessibility bus could be reached
        notOnBus, // the process has no accessible application (xterm, Wine, SDL, Tk, ...)
        noAnswer, // the application did not answer in time, or answered with an error
        noFocus, // the application answered: nothing of it has the keyboard focus
        found,
    };

    // Before the work: false when the caller has given up.
    bool begin()
    {
        int expected = Pending;
        return m_state.compare_exchange_strong(expected, Begun);
    }
    // At the caller's deadline: false when the work has already begun and will run to its end.
    bool abandon()
    {
        int expected = Pending;
        return m_state.compare_exchange_strong(expected, Abandoned) || expected == Abandoned;
    }
    bool isAbandoned() const
    {
        return m_state == Abandoned;
    }

    void setLookup(Lookup lookup)
    {
        m_lookup = lookup;
    }
    Lookup lookup() const
    {
        return m_lookup;
    }
    // The application's toolkit as it names itself on the accessibility bus ("Qt", "GTK",
    // "Chromium", ...); empty when unknown. Set before the work runs.
    void setToolkit(const QString &toolkit)
    {
        const std::lock_guard locker(m_mutex);
        m_toolkit = toolkit;
    }
    QString toolkit() const
    {
        const std::lock_guard locker(m_mutex);
        return m_toolkit;
    }

private:
    enum { Pending, Begun, Abandoned };
    std::atomic<int> m_state = Pending;
    std::atomic<Lookup> m_lookup = Lookup::notAsked;
    mutable std::mutex m_mutex;
    QString m_toolkit;
};
