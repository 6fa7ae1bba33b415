/*
 * Reports whether a compositing manager runs on Qt's X display by asking the server who owns the
 * compositing-manager selection of screen 0; with no X connection or no atom reply the answer is
 * false.
 */
#include "desktopcompositor.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <xcb/xcb.h>

bool DesktopCompositor::isRunning()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        return false;
    }
    xcb_connection_t *connection = x11->connection();
    // A compositing manager owns the selection _NET_WM_CM_S<screen> (EWMH); Qt uses screen 0.
    const char name[] = "_NET_WM_CM_S0";
    // The only-if-exists flag is 1, so an atom no client has created comes back as XCB_ATOM_NONE
    // and the owner query is skipped.
    auto *atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (!atom) {
        return false;
    }
    bool running = false;
    if (atom->atom != XCB_ATOM_NONE) {
        auto *owner
            = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        running = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
    }
    std::free(atom);
    return running;
}
