#include "qtclipboardservice.h"

#include <QClipboard>
#include <QCoro/QCoroTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

std::optional<QString> QtClipboardService::text() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) {
        return std::nullopt;
    }
    return data->text();
}

namespace
{
constexpr int claimAttempts = 5;
constexpr std::chrono::milliseconds timestampWait { 20 };

xcb_connection_t *qtConnection()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.constData()), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The CLIPBOARD owner is a window of Qt's own X client.
bool qtOwnsClipboard(xcb_connection_t *connection)
{
    const xcb_atom_t clipboard = internAtom(connection, QByteArrayLiteral("CLIPBOARD"));
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr), &std::free);
    if (!reply || reply->owner == XCB_NONE) {
        return false;
    }
    const xcb_setup_t *setup = xcb_get_setup(connection);
    return (reply->owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

// Any property change on the root window reaches Qt as a PropertyNotify carrying the current
// server time, which Qt then uses for its next selection claim.
void refreshQtTimestamp(xcb_connection_t *connection)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t atom = internAtom(connection, QByteArrayLiteral("_TAVLEN_TIMESTAMP"));
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, root, atom, XCB_ATOM_CARDINAL, 32, 0, nullptr);
    xcb_flush(connection);
}
}

QCoro::Task<bool> QtClipboardService::setText(QString text)
{
    QPointer<QtClipboardService> self(this);
    xcb_connection_t *connection = qtConnection();
    for (int attempt = 0; attempt < claimAttempts; ++attempt) {
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
        if (!connection || qtOwnsClipboard(connection)) {
            co_return true;
        }
        refreshQtTimestamp(connection);
        co_await QCoro::sleepFor(timestampWait);
        if (!self) {
            co_return false;
        }
    }
    co_return false;
}

void QtClipboardService::clear()
{
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

bool QtClipboardService::holdsOwnText(const QString &text) const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard->ownsClipboard() && clipboard->text(QClipboard::Clipboard) == text;
}
