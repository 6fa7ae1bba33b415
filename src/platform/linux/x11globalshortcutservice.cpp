#include "x11globalshortcutservice.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
// xkb.h names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <memory>
#include <utility>
#include <xcb/xproto.h>

Q_LOGGING_CATEGORY(lcX11Shortcuts, "tavlen.platform.x11")

namespace
{
constexpr uint8_t badAccess = 10;
constexpr uint32_t xkNumLock = 0xff7f;
// How often a held key's state is read; well below a person's shortest key press.
constexpr int releasePollMs = 15;
// The modifiers a shortcut is made of; lock modifiers are covered by extra grabs.
constexpr uint16_t shortcutModifierMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

template<typename T> using Reply = std::unique_ptr<T, decltype(&free)>;
template<typename T> Reply<T> reply(T *pointer)
{
    return Reply<T>(pointer, &free);
}
}

X11GlobalShortcutService::X11GlobalShortcutService(QSettings *store, QObject *parent)
    : GlobalShortcutService(store, parent)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        qCWarning(lcX11Shortcuts) << "no X11 connection: global shortcuts are unavailable";
        return;
    }
    m_connection = x11->connection();
    m_releasePoll.setInterval(releasePollMs);
    connect(&m_releasePoll, &QTimer::timeout, this, &X11GlobalShortcutService::pollHeldKey);
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    // Qt opens the default screen of $DISPLAY; grab on its root.
    m_root = xcb_setup_roots_iterator(setup).data->root;

    // Without detectable auto-repeat a held key arrives as release/press pairs every 40 ms,
    // which breaks hold-to-speak. Qt does not turn it on.
    auto use = reply(xcb_xkb_use_extension_reply(m_connection, xcb_xkb_use_extension(m_connection, 1, 0), nullptr));
    if (use && use->supported) {
        auto flags = reply(xcb_xkb_per_client_flags_reply(m_connection,
            xcb_xkb_per_client_flags(m_connection, XCB_XKB_ID_USE_CORE_KBD,
                XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0,
                0),
            nullptr));
        if (!flags || !(flags->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT)) {
            qCWarning(lcX11Shortcuts) << "detectable auto-repeat is not available: held keys will repeat";
        }
    } else {
        qCWarning(lcX11Shortcuts) << "no XKB extension: held keys will repeat";
    }

    // The release of a held key may go to another client (see the header), but XInput 2 raw
    // events reach every client that asks for them, in order with the key events.
    if (const auto *xinput = xcb_get_extension_data(m_connection, &xcb_input_id); xinput && xinput->present) {
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } selection { { XCB_INPUT_DEVICE_ALL_MASTER, 1 }, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE };
        auto error = reply(xcb_request_check(
            m_connection, xcb_input_xi_select_events_checked(m_connection, m_root, 1, &selection.head)));
        if (!error) {
            m_xinputOpcode = xinput->major_opcode;
        }
    }
    if (!m_xinputOpcode) {
        qCWarning(lcX11Shortcuts) << "no XInput 2 raw key events: the release of a held key is polled";
    }

    readKeyboardMapping();
    qGuiApp->installNativeEventFilter(this);
}

X11GlobalShortcutService::~X11GlobalShortcutService()
{
    if (qGuiApp) {
        qGuiApp->removeNativeEventFilter(this);
    }
    releaseAll();
}

std::optional<KeyboardShortcut> X11GlobalShortcutService::shortcutForKeyPress(
    quint32 nativeKeyCode, quint32 nativeModifiers) const
{
    if (!m_connection || nativeKeyCode == 0 || nativeKeyCode > 255) {
        return std::nullopt;
    }
    // Asked of the server for this one key: the mapping may have changed since the last grab.
    auto mapping = reply(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, uint8_t(nativeKeyCode), 1), nullptr));
    if (!mapping) {
        return std::nullopt;
    }
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const QList<uint32_t> row(keysyms, keysyms + mapping->keysyms_per_keycode);
    return shortcutForX11Keysyms(row, uint16_t(nativeModifiers & shortcutModifierMask));
}

void X11GlobalShortcutService::readKeyboardMapping()
{
    m_keycodes.clear();
    m_numLockMask = 0;
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const uint8_t first = setup->min_keycode;
    const uint8_t count = setup->max_keycode - setup->min_keycode + 1;
    auto mapping = reply(
        xcb_get_keyboard_mapping_reply(m_connection, xcb_get_keyboard_mapping(m_connection, first, count), nullptr));
    if (!mapping) {
        return;
    }
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKeycode = mapping->keysyms_per_keycode;
    // Column by column, so a keysym's unshifted key wins over a shifted one.
    for (int column = 0; column < perKeycode; ++column) {
        for (int index = 0; index < count; ++index) {
            const uint32_t keysym = keysyms[index * perKeycode + column];
            if (keysym != 0 && !m_keycodes.contains(keysym)) {
                m_keycodes.insert(keysym, uint8_t(first + index));
            }
        }
    }

    const uint8_t numLock = keycodeForKeysym(xkNumLock);
    auto modifiers
        = reply(xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (numLock != 0 && modifiers) {
        const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
        const int perModifier = modifiers->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int k = 0; k < perModifier; ++k) {
                if (keycodes[modifier * perModifier + k] == numLock) {
                    m_numLockMask = uint16_t(1 << modifier);
                }
            }
        }
    }
}

uint8_t X11GlobalShortcutService::keycodeForKeysym(uint32_t keysym) const
{
    return m_keycodes.value(keysym, 0);
}

QList<uint16_t> X11GlobalShortcutService::lockCombinations() const
{
    // A grab matches the exact modifier state: grab again with NumLock and CapsLock on.
    return { 0, XCB_MOD_MASK_LOCK, m_numLockMask, uint16_t(m_numLockMask | XCB_MOD_MASK_LOCK) };
}

GlobalShortcutService::GrabStatus X11GlobalShortcutService::grabKeys(const KeyboardShortcut &shortcut)
{
    if (!m_connection) {
        return GrabStatus::unavailable;
    }
    const KeyCodeRow *key = keyCodeRow(shortcut.keyCode);
    const uint8_t keycode = key ? keycodeForKeysym(key->keysym) : 0;
    if (keycode == 0) {
        return GrabStatus::unavailable;
    }
    const uint16_t modifiers = x11Modifiers(shortcut.modifiers);
    QList<uint16_t> locks = lockCombinations();
    if (m_numLockMask == 0) {
        locks.resize(2);
    }
    QList<xcb_void_cookie_t> cookies;
    for (const uint16_t lock : std::as_const(locks)) {
        // owner_events false: every event of the grab is reported on the root window.
        cookies.append(xcb_grab_key_checked(
            m_connection, 0, m_root, uint16_t(modifiers | lock), keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool taken = false;
    bool failed = false;
    for (const auto cookie : std::as_const(cookies)) {
        if (auto error = reply(xcb_request_check(m_connection, cookie))) {
            failed = true;
            taken = taken || error->error_code == badAccess;
        }
    }
    if (failed) {
        // Release the combinations that did succeed: a half grab would fire only sometimes.
        for (const uint16_t lock : std::as_const(locks)) {
            xcb_ungrab_key(m_connection, keycode, m_root, uint16_t(modifiers | lock));
        }
        xcb_flush(m_connection);
        return taken ? GrabStatus::alreadyTaken : GrabStatus::unavailable;
    }
    m_grabs.append(Grab { keycode, modifiers, shortcut });
    return GrabStatus::grabbed;
}

void X11GlobalShortcutService::releaseKeys(const KeyboardShortcut &shortcut)
{
    if (!m_connection) {
        return;
    }
    for (auto it = m_grabs.begin(); it != m_grabs.end();) {
        if (it->shortcut == shortcut) {
            for (const uint16_t lock : lockCombinations()) {
                xcb_ungrab_key(m_connection, it->keycode, m_root, uint16_t(it->modifiers | lock));
            }
            it = m_grabs.erase(it);
        } else {
            ++it;
        }
    }
    xcb_flush(m_connection);
}

bool X11GlobalShortcutService::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !m_connection) {
        return false;
    }
    const auto *event = static_cast<xcb_generic_event_t *>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        const auto *notify = reinterpret_cast<const xcb_mapping_notify_event_t *>(event);
        if (notify->request != XCB_MAPPING_POINTER) {
            // Let Qt read the new mapping first, then move the grabs to the new keycodes.
            QTimer::singleShot(0, this, [this] {
                readKeyboardMapping();
                regrabAll();
            });
        }
        return false;
    }
    if (type == XCB_GE_GENERIC) {
        const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
        if (m_xinputOpcode && generic->extension == m_xinputOpcode
            && generic->event_type == XCB_INPUT_RAW_KEY_RELEASE) {
            const auto *raw = reinterpret_cast<const xcb_input_raw_key_release_event_t *>(event);
            if (m_held && raw->detail == m_held->keycode) {
                endHeldKey();
            }
        }
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
        return false;
    }
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    if (key->event != m_root) {
        return false;
    }
    const uint16_t state = key->state & shortcutModifierMask;
    bool ours = false;
    // Copy: a handler may change the shortcut and with it m_grabs.
    const QList<Grab> grabs = m_grabs;
    for (const Grab &grab : grabs) {
        if (grab.keycode != key->detail) {
            continue;
        }
        if (!ours && type == XCB_KEY_PRESS) {
            // Also on auto-repeat, which activates the passive grab again while the key is held.
            giveUpKeyboardGrab();
        }
        ours = true;
        if (type == XCB_KEY_PRESS && grab.modifiers == state) {
            if (m_held && m_held->keycode == key->detail) {
                continue; // a repeat
            }
            m_held = grab;
            if (!m_xinputOpcode) {
                m_releasePoll.start();
            }
            handleKeyDown(grab.shortcut);
        } else if (type == XCB_KEY_RELEASE) {
            // The modifiers may already be up; the key's own release ends the press.
            if (m_held && m_held->keycode == key->detail) {
                endHeldKey();
            } else {
                handleKeyUp(grab.shortcut);
            }
        }
    }
    return ours;
}

void X11GlobalShortcutService::giveUpKeyboardGrab()
{
    xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
    // A round trip: once it returns, the server has handed the focus back and told the focused
    // client so, before any handler asks that client whether its field has the focus.
    auto focus = reply(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    Q_UNUSED(focus);
}

bool X11GlobalShortcutService::isKeyDown(uint8_t keycode) const
{
    auto keymap = reply(xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr));
    if (!keymap) {
        return false; // the connection is gone: end the press rather than hold it for ever
    }
    return keymap->keys[keycode / 8] & (1 << (keycode % 8));
}

void X11GlobalShortcutService::pollHeldKey()
{
    if (!m_held || !isKeyDown(m_held->keycode)) {
        endHeldKey();
    }
}

void X11GlobalShortcutService::endHeldKey()
{
    m_releasePoll.stop();
    const std::optional<Grab> held = std::exchange(m_held, std::nullopt);
    if (held) {
        handleKeyUp(held->shortcut);
    }
}
