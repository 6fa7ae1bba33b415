#pragma once

#include "accessibleelement.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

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

// Runs with the focused element, null when there is none; its result is the caller's.
using FocusedElementWork = std::function<bool(AccessibleElement *focused)>;

// The desktop's accessibility layer: whether this process may use it, and the element that
// has the keyboard focus in another application.
class AccessibilityService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    enum class Distrust {
        accessibilityOff, // the accessibility bus is missing or switched off
        noSyntheticKeys, // the display server cannot take synthetic key events
    };

    // Trusted: the accessibility bus is enabled and synthetic key events can be sent.
    virtual QCoro::Task<bool> isProcessTrusted() = 0;
    // Why the process is not trusted; none when it is.
    virtual QCoro::Task<std::optional<Distrust>> whyNotTrusted() = 0;
    // Asks the desktop to enable accessibility, then answers as isProcessTrusted().
    virtual QCoro::Task<bool> requestTrust() = 0;
    // Finds the focused element of the process and runs `work` with it where talking to that
    // process cannot hold the GUI thread; resumes on the caller's thread. False without running
    // `work` when request->begin() refuses. Every call underneath is bounded by a time-out.
    virtual QCoro::Task<bool> withFocusedElement(
        qint64 processIdentifier, std::shared_ptr<FocusedElementRequest> request, FocusedElementWork work)
        = 0;
};
