/*
 * Finds and raises the application in front through an XcbConnection of the service's own,
 * following the window manager's _NET_ACTIVE_WINDOW on the root window. activeWindow reads that
 * property and is shared by frontmostApplication, activate and isActive. applicationOfWindow turns
 * a window into a RunningApplication from its WM_CLASS, _NET_WM_PID and _GTK_APPLICATION_ID
 * properties. activate sends the window manager an activation request. When the connection is
 * invalid, each public method returns empty or false.
 */
#include "x11frontmostapplicationservice.h"

#include "applicationidentity.h"
#include "xcbconnection.h"

#include <QLoggingCategory>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace
{
// Internal linkage: other areas define categories of the same layer in their own files.
Q_LOGGING_CATEGORY(lcFrontmost, "tavlen.platform.x11")
}

namespace
{
// ICCCM WM_STATE values.
constexpr quint32 withdrawnState = 0;
// EWMH source indication "pager": window managers honour it without focus-stealing checks.
constexpr quint32 sourcePager = 2;
}

X11FrontmostApplicationService::X11FrontmostApplicationService(QObject *parent)
    : FrontmostApplicationService(parent), m_x(std::make_unique<XcbConnection>())
{
    if (!m_x->isValid()) {
        qCWarning(lcFrontmost) << "no X server: the frontmost application is unknown";
    }
}

X11FrontmostApplicationService::~X11FrontmostApplicationService() = default;

quint32 X11FrontmostApplicationService::activeWindow() const
{
    const auto value = m_x->property(m_x->rootWindow(), m_x->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    // A missing property, or one shorter than four bytes, gives 0, which callers take as no active
    // window.
    if (!value || value->size() < int(sizeof(quint32))) {
        return 0;
    }
    quint32 window = 0;
    std::memcpy(&window, value->constData(), sizeof window);
    return window;
}

std::optional<RunningApplication> X11FrontmostApplicationService::frontmostApplication() const
{
    if (!m_x->isValid()) {
        return std::nullopt;
    }
    const quint32 window = activeWindow();
    return window == 0 ? std::nullopt : applicationOfWindow(window);
}

std::optional<RunningApplication> X11FrontmostApplicationService::applicationOfWindow(quint64 windowId) const
{
    if (!m_x->isValid() || windowId == 0) {
        return std::nullopt;
    }
    // X window ids are 32 bits, so only the low 32 bits of the id are used.
    const auto window = quint32(windowId);
    const auto wmClass = m_x->property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    const auto pid = m_x->property(window, m_x->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    const auto gtkId = m_x->property(window, m_x->atom("_GTK_APPLICATION_ID"), m_x->atom("UTF8_STRING"));
    if (!wmClass && !pid && !gtkId) {
        // Either gone or not an application's window.
        xcb_get_window_attributes_cookie_t cookie = xcb_get_window_attributes(m_x->connection(), window);
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
            xcb_get_window_attributes_reply(m_x->connection(), cookie, nullptr), &std::free);
        // No reply means the window does not exist; a live window with none of the three
        // properties still yields an application, with empty names.
        if (!reply) {
            return std::nullopt;
        }
    }

    RunningApplication application;
    application.windowId = windowId;
    // Without a four-byte _NET_WM_PID, processIdentifier keeps its default.
    if (pid && pid->size() >= int(sizeof(quint32))) {
        quint32 value = 0;
        std::memcpy(&value, pid->constData(), sizeof value);
        application.processIdentifier = value;
    }
    // WM_CLASS is "instance\0class\0".
    const QList<QByteArray> classParts = wmClass ? wmClass->split('\0') : QList<QByteArray> {};
    // For "xterm\0XTerm\0" the split gives "xterm", "XTerm" and an empty part, so the class is
    // "XTerm"; with fewer than two parts value(1) is empty.
    const QString className = QString::fromLocal8Bit(classParts.value(1));
    // A non-empty GTK application id is preferred for the identity, but the displayed name is
    // always the class.
    const QString identity = gtkId && !gtkId->isEmpty() ? QString::fromUtf8(*gtkId) : className;
    application.bundleIdentifier = ApplicationIdentity::bundleIdentifier(identity);
    application.localizedName = className;
    return application;
}

bool X11FrontmostApplicationService::activate(const RunningApplication &application)
{
    if (!m_x->isValid() || application.windowId == 0) {
        return false;
    }
    const auto window = quint32(application.windowId);
    // A withdrawn (hidden) or destroyed window cannot be brought to the front.
    const quint32 wmStateAtom = m_x->atom("WM_STATE");
    // WM_STATE is typed with its own atom, hence the same atom twice.
    const auto state = m_x->property(window, wmStateAtom, wmStateAtom);
    if (!state || state->size() < int(sizeof(quint32))) {
        return false;
    }
    quint32 stateValue = withdrawnState;
    std::memcpy(&stateValue, state->constData(), sizeof stateValue);
    if (stateValue == withdrawnState) {
        return false;
    }

    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = m_x->atom("_NET_ACTIVE_WINDOW");
    // The EWMH fields are the source indication, the timestamp, and the requestor's currently
    // active window (0 when none).
    event.data.data32[0] = sourcePager;
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = activeWindow();
    // Sent to the root with the substructure masks so the window manager, which selects them
    // there, receives it.
    const xcb_void_cookie_t cookie = xcb_send_event_checked(m_x->connection(), 0, m_x->rootWindow(),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&event));
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(m_x->connection(), cookie), &std::free);
    // True means only that the server accepted the send; whether the window manager raises the
    // window is not checked.
    return !error;
}

bool X11FrontmostApplicationService::isActive(const RunningApplication &application) const
{
    return m_x->isValid() && application.windowId != 0 && activeWindow() == quint32(application.windowId);
}
