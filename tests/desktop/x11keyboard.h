#pragma once

#include "desktoptest.h"
#include "platform/linux/xcbconnection.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

// The keyboard of the test's X server, by keycode: what a key makes, whose grab holds it, keys
// pressed where they are whatever the map says, and the map put back after a remap.
namespace X11Keyboard
{
// The keycode that produces a keysym now; 0 for none.
inline uint8_t keycodeOf(XcbConnection &probe, uint32_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(probe.connection());
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(probe.connection(),
            xcb_get_keyboard_mapping(probe.connection(), setup->min_keycode, uint8_t(count)), nullptr),
        &std::free);
    if (!mapping) {
        return 0;
    }
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    for (int index = 0; index < count * mapping->keysyms_per_keycode; ++index) {
        if (keysyms[index] == keysym) {
            return uint8_t(setup->min_keycode + index / mapping->keysyms_per_keycode);
        }
    }
    return 0;
}

// Whether some other client holds a grab of this key with exactly these modifiers.
inline bool grabbedElsewhere(XcbConnection &probe, uint8_t keycode, uint16_t modifiers)
{
    xcb_connection_t *connection = probe.connection();
    const std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(connection,
            xcb_grab_key_checked(
                connection, 0, probe.rootWindow(), modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
        &std::free);
    if (!error) {
        xcb_ungrab_key(connection, keycode, probe.rootWindow(), modifiers);
        xcb_flush(connection);
    }
    return error != nullptr;
}

// A key pressed or released (XCB_KEY_PRESS, XCB_KEY_RELEASE) by keycode, as a physical key is:
// xdotool looks keys up by keysym, so it releases a key moved meanwhile where it now is.
inline void sendKey(XcbConnection &probe, uint8_t type, uint8_t keycode)
{
    xcb_test_fake_input(probe.connection(), type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // A round trip: the server has taken the key once it answers.
    std::free(xcb_get_input_focus_reply(probe.connection(), xcb_get_input_focus(probe.connection()), nullptr));
}

// Puts the keyboard map back as it was when made: other tests share the desktop.
class KeymapKeeper
{
public:
    explicit KeymapKeeper(const QString &file) : m_file(file)
    {
        // The layout names (setxkbmap) and the map itself, with whatever xmodmap changed.
        const QStringList query = DesktopTest::run(u"setxkbmap"_qs, { u"-query"_qs }).split(u'\n');
        for (const QString &line : query) {
            const QString name = line.section(u':', 0, 0).trimmed();
            const QString value = line.section(u':', 1).trimmed();
            if (!value.isEmpty()
                && (name == u"rules"_qs || name == u"model"_qs || name == u"layout"_qs || name == u"variant"_qs
                    || name == u"options"_qs)) {
                m_names << (name == u"options"_qs ? u"-option"_qs : u"-"_qs + name) << value;
            }
        }
        int exitCode = -1;
        DesktopTest::run(u"xkbcomp"_qs, { u"-xkb"_qs, display(), m_file }, 10000, &exitCode);
        m_saved = exitCode == 0 && !m_names.isEmpty();
    }
    ~KeymapKeeper()
    {
        if (m_saved) {
            DesktopTest::run(u"setxkbmap"_qs, QStringList { u"-option"_qs, QString() } + m_names);
            DesktopTest::run(u"xkbcomp"_qs, { m_file, display() });
        }
    }
    KeymapKeeper(const KeymapKeeper &) = delete;
    KeymapKeeper &operator=(const KeymapKeeper &) = delete;
    bool saved() const
    {
        return m_saved;
    }

private:
    static QString display()
    {
        return QString::fromLocal8Bit(qgetenv("DISPLAY"));
    }
    QString m_file;
    QStringList m_names;
    bool m_saved = false;
};
}
