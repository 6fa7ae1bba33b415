#pragma once

#include <atomic>

// One caller's claim on work with another process's focused element. The caller gives up at
// its deadline; the work begins only while the caller still waits, so a write never lands
// after its caller went on without it (and pasted the text as well).
class FocusedElementRequest
{
public:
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

private:
    enum { Pending, Begun, Abandoned };
    std::atomic<int> m_state = Pending;
};
