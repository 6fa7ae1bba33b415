#include "atspiaccessibilityservice.h"

#include "atspiaccessibleelement.h"
#include "ownprocesselement.h"
#include "xcbconnection.h"

#include <QCoreApplication>
#include <QCoro/QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <atspi/atspi.h>
#include <xcb/xcb.h>

namespace
{
// Internal linkage: other areas define categories of the same layer in their own files.
Q_LOGGING_CATEGORY(lcAtspi, "tavlen.platform.atspi")
}

namespace
{
// Every AT-SPI call is a synchronous D-Bus round trip; a hung application must not hold us.
constexpr int atspiCallTimeoutMs = 500;
constexpr int atspiStartupTimeoutMs = 2000;
constexpr int busCallTimeoutMs = 1000;
// Elements visited when looking for the focused one; large web views hold many thousands.
constexpr int focusSearchBudget = 4000;

const QString a11yService = u"org.a11y.Bus"_qs;
const QString a11yPath = u"/org/a11y/bus"_qs;
const QString statusInterface = u"org.a11y.Status"_qs;
const QString propertiesInterface = u"org.freedesktop.DBus.Properties"_qs;

struct Unref {
    void operator()(gpointer object) const
    {
        if (object) {
            g_object_unref(object);
        }
    }
};
using AccessiblePtr = std::unique_ptr<AtspiAccessible, Unref>;

bool hasState(AtspiAccessible *accessible, AtspiStateType state)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(accessible);
    const bool result = states && atspi_state_set_contains(states, state);
    if (states) {
        g_object_unref(states);
    }
    return result;
}

AccessiblePtr findFocused(AtspiAccessible *node, int &budget)
{
    if (--budget < 0) {
        return nullptr;
    }
    if (hasState(node, ATSPI_STATE_FOCUSED)) {
        return AccessiblePtr(static_cast<AtspiAccessible *>(g_object_ref(node)));
    }
    GError *error = nullptr;
    const gint count = atspi_accessible_get_child_count(node, &error);
    if (error) {
        g_error_free(error);
        return nullptr;
    }
    for (gint i = 0; i < count && budget > 0; ++i) {
        GError *childError = nullptr;
        AccessiblePtr child(atspi_accessible_get_child_at_index(node, i, &childError));
        if (childError) {
            g_error_free(childError);
            continue;
        }
        // Hidden subtrees cannot hold the keyboard focus.
        if (!child || !hasState(child.get(), ATSPI_STATE_SHOWING)) {
            continue;
        }
        if (AccessiblePtr found = findFocused(child.get(), budget)) {
            return found;
        }
    }
    return nullptr;
}
}

AtspiAccessibilityService::AtspiAccessibilityService(QObject *parent)
    : AccessibilityService(parent), m_x(std::make_unique<XcbConnection>())
{ }

AtspiAccessibilityService::~AtspiAccessibilityService() = default;

bool AtspiAccessibilityService::hasXTest() const
{
    return m_x->hasXTest();
}

bool AtspiAccessibilityService::ensureInitialised()
{
    if (!m_initialised) {
        // 0: initialised now; 1: already initialised elsewhere in the process. Both are fine.
        atspi_init();
        atspi_set_timeout(atspiCallTimeoutMs, atspiStartupTimeoutMs);
        m_initialised = true;
    }
    return true;
}

QCoro::Task<bool> AtspiAccessibilityService::isProcessTrusted()
{
    QDBusMessage call = QDBusMessage::createMethodCall(a11yService, a11yPath, propertiesInterface, u"Get"_qs);
    call << statusInterface << u"IsEnabled"_qs;
    const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(call, busCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        co_return false;
    }
    const bool enabled = reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
    co_return enabled &&hasXTest();
}

QCoro::Task<bool> AtspiAccessibilityService::requestTrust()
{
    QDBusMessage call = QDBusMessage::createMethodCall(a11yService, a11yPath, propertiesInterface, u"Set"_qs);
    call << statusInterface << u"IsEnabled"_qs << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(call, busCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcAtspi) << "could not enable the accessibility bus:" << reply.errorName();
    }
    co_return co_await isProcessTrusted();
}

std::unique_ptr<AccessibleElement> AtspiAccessibilityService::focusedElement(qint64 processIdentifier)
{
    if (processIdentifier <= 0) {
        return nullptr;
    }
    // Asking our own process over AT-SPI from the GUI thread would wait on ourselves.
    if (processIdentifier == QCoreApplication::applicationPid()) {
        return std::make_unique<OwnProcessElement>();
    }
    ensureInitialised();
    AccessiblePtr desktop(atspi_get_desktop(0));
    if (!desktop) {
        return nullptr;
    }
    GError *error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop.get(), &error);
    if (error) {
        g_error_free(error);
        return nullptr;
    }
    for (gint i = 0; i < count; ++i) {
        GError *childError = nullptr;
        AccessiblePtr application(atspi_accessible_get_child_at_index(desktop.get(), i, &childError));
        if (childError) {
            g_error_free(childError);
            continue;
        }
        if (!application) {
            continue;
        }
        GError *pidError = nullptr;
        const guint pid = atspi_accessible_get_process_id(application.get(), &pidError);
        if (pidError) {
            g_error_free(pidError);
            continue;
        }
        if (qint64(pid) != processIdentifier) {
            continue;
        }
        // Keep libatspi's default cache mask: without its states cached, libatspi's own event
        // handler asks the application over D-Bus while dispatching, which deadlocks. Reads are
        // not served from that cache anyway unless atspi_event_main() runs the loop.
        int budget = focusSearchBudget;
        AccessiblePtr focused = findFocused(application.get(), budget);
        if (!focused) {
            continue;
        }
        GError *toolkitError = nullptr;
        gchar *toolkit = atspi_accessible_get_toolkit_name(application.get(), &toolkitError);
        const bool qt = toolkit && QByteArray(toolkit).compare("Qt", Qt::CaseInsensitive) == 0;
        g_free(toolkit);
        if (toolkitError) {
            g_error_free(toolkitError);
        }
        return std::make_unique<AtspiAccessibleElement>(focused.get(),
            qt ? AtspiAccessibleElement::OffsetUnit::Utf16 : AtspiAccessibleElement::OffsetUnit::CodePoints);
    }
    return nullptr;
}
