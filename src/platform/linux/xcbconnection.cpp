/*
 * Opens a private xcb connection to the display named by the environment and keeps the root window
 * of the screen that connection reports as default. When the constructor fails, the connection is
 * null or the root is 0, and every helper checks for that before it sends a request. Interned
 * atoms are cached in a hash under a mutex, and each reply is freed with std::free through a
 * unique_ptr.
 */
#include "xcbconnection.h"

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

XcbConnection::XcbConnection()
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        // A connection that failed must still be freed with xcb_disconnect. Nulling it afterwards
        // makes isValid and every helper treat the object as unusable.
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // Steps the roots iterator forward to the screen number that xcb_connect wrote back. If that
    // number is past the last screen, rem reaches 0, m_root stays 0 and isValid returns false.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    m_root = screens.rem > 0 ? screens.data->root : 0;
}

XcbConnection::~XcbConnection()
{
    if (m_connection) {
        xcb_disconnect(m_connection);
    }
}

bool XcbConnection::isValid() const
{
    return m_connection && m_root != 0;
}

xcb_connection_t *XcbConnection::connection() const
{
    return m_connection;
}

quint32 XcbConnection::rootWindow() const
{
    return m_root;
}

bool XcbConnection::hasXTest() const
{
    if (!isValid()) {
        return false;
    }
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(m_connection, &xcb_test_id);
    // A failed extension query yields null, so a missing reply and an absent extension both read
    // as no XTest.
    return extension && extension->present;
}

quint32 XcbConnection::atom(const char *name)
{
    if (!m_connection) {
        return XCB_ATOM_NONE;
    }
    const QByteArray key(name);
    {
        const QMutexLocker locker(&m_atomsLock);
        // This is a cache hit. The lock is released before any round trip, so threads that look up
        // other names are not blocked.
        if (const auto found = m_atoms.constFind(key); found != m_atoms.constEnd()) {
            return *found;
        }
    }
    // With only_if_exists set to 0, the server creates the atom when it is new. A failed request
    // leaves XCB_ATOM_NONE, which is not cached, so a later call asks again.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(m_connection, 0, key.size(), key.constData());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(m_connection, cookie, nullptr), &std::free);
    const quint32 value = reply ? reply->atom : quint32(XCB_ATOM_NONE);
    if (value != XCB_ATOM_NONE) {
        // Not held over the round trip: two threads interning one name get the same atom.
        const QMutexLocker locker(&m_atomsLock);
        m_atoms.insert(key, value);
    }
    return value;
}

std::optional<QByteArray> XcbConnection::property(quint32 window, quint32 property, quint32 type)
{
    if (!m_connection || window == 0 || property == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    // 64 KiB of 32-bit units is far more than any property read here holds.
    const xcb_get_property_cookie_t cookie = xcb_get_property(m_connection, 0, window, property, type, 0, 16384);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(m_connection, cookie, nullptr), &std::free);
    if (!reply || reply->type == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    // The xcb length helper gives bytes (value_len times format/8), which is what the QByteArray
    // needs.
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
}
