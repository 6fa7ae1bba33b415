/*
 * Checks, in order, the two things typing into other applications needs: the accessibility bus
 * reporting itself enabled over the session bus, then XTest on the X server. The first one missing
 * is returned.
 */
#include "accessibilityprobe.h"

#include "platform/linux/xcbconnection.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace
{
// A missing launcher answers at once; a hung one must not keep the reason line away for long.
constexpr int busCallTimeoutMs = 2000;
}

QCoro::Task<std::optional<PermissionProblem>> probeAccessibilityProblem()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.a11y.Bus"_qs, u"/org/a11y/bus"_qs, u"org.freedesktop.DBus.Properties"_qs, u"Get"_qs);
    call << u"org.a11y.Status"_qs << u"IsEnabled"_qs;
    const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(call, busCallTimeoutMs);
    // A failed or timed-out call, a reply with no arguments, or a false value all count as no
    // accessibility bus.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || !reply.arguments().constFirst().value<QDBusVariant>().variant().toBool()) {
        co_return PermissionProblem::noAccessibilityBus;
    }
    if (!XcbConnection().hasXTest()) {
        co_return PermissionProblem::noXTest;
    }
    co_return std::nullopt;
}
