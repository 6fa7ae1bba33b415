#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <optional>

struct xcb_connection_t;

// A connection of our own to the X server for requests and replies (no events), so that the
// platform services work whichever Qt platform plugin runs.
class XcbConnection
{
public:
    XcbConnection();
    ~XcbConnection();
    XcbConnection(const XcbConnection &) = delete;
    XcbConnection &operator=(const XcbConnection &) = delete;

    bool isValid() const;
    xcb_connection_t *connection() const;
    quint32 rootWindow() const;
    // The XTest extension, which synthetic key events need.
    bool hasXTest() const;
    quint32 atom(const char *name);
    // The property's raw bytes; none when the window or the property does not exist.
    std::optional<QByteArray> property(quint32 window, quint32 property, quint32 type);

private:
    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    // Atoms are looked up from pool threads as well as the GUI thread.
    QMutex m_atomsLock;
    QHash<QByteArray, quint32> m_atoms;
};
