#pragma once

#include "accessibleelement.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>

// The desktop's accessibility layer: whether this process may use it, and the element that
// has the keyboard focus in another application.
class AccessibilityService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Trusted: the accessibility bus is enabled and synthetic key events can be sent.
    virtual QCoro::Task<bool> isProcessTrusted() = 0;
    // Asks the desktop to enable accessibility, then answers as isProcessTrusted().
    virtual QCoro::Task<bool> requestTrust() = 0;
    // The focused element of the process; null when there is none or it cannot be read.
    // Synchronous: each call underneath is bounded by a short time-out.
    virtual std::unique_ptr<AccessibleElement> focusedElement(qint64 processIdentifier) = 0;
};
