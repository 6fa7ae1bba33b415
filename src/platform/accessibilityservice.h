#pragma once

#include "accessibleelement.h"
#include "focusedelementrequest.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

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
