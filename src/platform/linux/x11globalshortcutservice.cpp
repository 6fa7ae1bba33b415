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
#include <algorithm>
#include <memory>
#include <thread>
#include <utility>
#include <xcb/xproto.h>

Q_LOGGING_CATEGORY(lcX11Shortcuts, "tavlen.platform.x11")

namespace
{
constexpr uint8_t badAccess = 10;
constexpr uint32_t xkNumLock = 0xff7f;
constexpr uint32_t xkAltL = 0xffe9;
constexpr uint32_t xkAltR = 0xffea;
constexpr uint32_t xkSuperL = 0xffeb;
constexpr uint32_t xkSuperR = 0xffec;
// How often a held key's state is read; well below a person's shortest key press.
constexpr int releasePollMs = 15;
// Every state of the eight key modifiers (Shift, Lock, Control, Mod1 to Mod5).
constexpr int allModifierStates = 0xff;
// The modifiers of the stored form as X names them unremapped (Super is Mod4, Alt is Mod1).
constexpr uint16_t standardModifierMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
// The parts of the keyboard description the core keysym rows and modifier map are made of.
constexpr uint16_t keyboardMapParts
    = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
constexpr uint16_t keyboardMapEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;

template<typename T> using Reply = std::unique_ptr<T, decltype(&free)>;
template<typename T> Reply<T> reply(T *pointer)
{
    return Reply<T>(pointer, &free);
}
}

// Waits for the connection's events on a thread of its own. A key press here can only come from
// one of our grabs, which took the whole keyboard: that grab is given up at once, before the GUI
// thread hears of the press, and a shortcut's key is held first (holdPressedKey). A change of the
// keyboard mapping is read again on the GUI thread, which makes the other grabs.
class X11GlobalShortcutService::EventReader
{
public:
    // `xkbEvent`: the XKB extension's event code, or -1 when its events are not selected.
    EventReader(xcb_connection_t *connection, uint32_t root, uint8_t xinputOpcode, int xkbEvent,
        X11GlobalShortcutService *service)
        : m_connection(connection), m_xinputOpcode(xinputOpcode), m_xkbEvent(xkbEvent), m_service(service)
    {
        // A window of our own that the destructor sends its stop message to.
        m_wakeWindow = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_wakeWindow, root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(m_connection);
        m_thread = std::thread([this] {
            run();
        });
    }

    ~EventReader()
    {
        xcb_client_message_event_t stop {};
        stop.response_type = XCB_CLIENT_MESSAGE;
        stop.format = 32;
        stop.window = m_wakeWindow;
        // With no event mask the server sends it to the window's creator: this connection.
        xcb_send_event(m_connection, 0, m_wakeWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&stop));
        xcb_destroy_window(m_connection, m_wakeWindow);
        xcb_flush(m_connection);
        m_thread.join();
    }

    EventReader(const EventReader &) = delete;
    EventReader &operator=(const EventReader &) = delete;

private:
    void run()
    {
        // Ends when the connection breaks, or at the stop message. The errors of unchecked
        // requests come here too, and are dropped: a combination of a held key that another
        // client holds stays with it.
        while (auto event = reply(xcb_wait_for_event(m_connection))) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE
                && reinterpret_cast<const xcb_client_message_event_t *>(event.get())->window == m_wakeWindow) {
                return;
            }
            std::optional<Event> forwarded;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event.get());
                if (type == XCB_KEY_PRESS) {
                    // Before the keyboard is given back: the GUI thread may be busy for a while,
                    // and the user may let go of the modifiers long before it hears of the press.
                    m_service->holdPressedKey(key->detail, key->state);
                    // Also on auto-repeat, which activates the passive grab again while the key is held.
                    giveUpKeyboardGrab();
                }
                forwarded = Event { type == XCB_KEY_PRESS ? Event::keyPress : Event::keyRelease, key->detail,
                    key->state, key->event };
            } else if (type == XCB_MAPPING_NOTIFY) {
                if (reinterpret_cast<const xcb_mapping_notify_event_t *>(event.get())->request != XCB_MAPPING_POINTER) {
                    forwarded = mappingChanged();
                }
            } else if (type == m_xkbEvent) {
                // Every XKB event has its kind in the same byte.
                const uint8_t kind = reinterpret_cast<const xcb_xkb_map_notify_event_t *>(event.get())->xkbType;
                if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY) {
                    forwarded = mappingChanged();
                }
            } else if (type == XCB_GE_GENERIC && m_xinputOpcode) {
                const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event.get());
                if (generic->extension == m_xinputOpcode && generic->event_type == XCB_INPUT_RAW_KEY_RELEASE) {
                    const auto *raw = reinterpret_cast<const xcb_input_raw_key_release_event_t *>(event.get());
                    forwarded = Event { Event::rawKeyRelease, uint8_t(raw->detail) };
                }
            }
            if (forwarded) {
                // Dropped with the service, should it go first.
                QMetaObject::invokeMethod(
                    m_service,
                    [service = m_service, forwarded = *forwarded] {
                        service->handleEvent(forwarded);
                    },
                    Qt::QueuedConnection);
            }
        }
    }

    // One change comes as several events (XKB's and the core one, one per xmodmap expression):
    // the GUI thread is asked once until it reads the mapping.
    std::optional<Event> mappingChanged()
    {
        if (m_service->m_mappingRefreshQueued.exchange(true)) {
            return std::nullopt;
        }
        return Event { Event::mappingChanged };
    }

    void giveUpKeyboardGrab()
    {
        xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
        // A round trip: once it returns, the server has handed the focus back and told the
        // focused client so, before any handler asks that client whether its field has the focus.
        auto focus = reply(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        Q_UNUSED(focus);
    }

    xcb_connection_t *m_connection;
    uint8_t m_xinputOpcode;
    int m_xkbEvent;
    X11GlobalShortcutService *m_service;
    uint32_t m_wakeWindow = 0;
    std::thread m_thread;
};

X11GlobalShortcutService::X11GlobalShortcutService(QSettings *store, QObject *parent)
    : GlobalShortcutService(store, parent)
{
    // Only in an X session: elsewhere the root window of some X server is not where the user types.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    int screenNumber = 0;
    xcb_connection_t *connection = x11 && x11->connection() ? xcb_connect(nullptr, &screenNumber) : nullptr;
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection) {
            xcb_disconnect(connection);
        }
        qCWarning(lcX11Shortcuts) << "no X11 connection: global shortcuts are unavailable";
        return;
    }
    m_connection = connection;
    m_releasePoll.setInterval(releasePollMs);
    connect(&m_releasePoll, &QTimer::timeout, this, &X11GlobalShortcutService::pollHeldKeys);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i) {
        xcb_screen_next(&screens);
    }
    m_root = screens.data->root;

    // Without detectable auto-repeat a held key arrives as release/press pairs every 40 ms,
    // which breaks hold-to-speak. It is off for every new connection.
    auto use = reply(xcb_xkb_use_extension_reply(m_connection, xcb_xkb_use_extension(m_connection, 1, 0), nullptr));
    int xkbEvent = -1;
    if (use && use->supported) {
        auto flags = reply(xcb_xkb_per_client_flags_reply(m_connection,
            xcb_xkb_per_client_flags(m_connection, XCB_XKB_ID_USE_CORE_KBD,
                XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0,
                0),
            nullptr));
        if (!flags || !(flags->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT)) {
            qCWarning(lcX11Shortcuts) << "detectable auto-repeat is not available: held keys will repeat";
        }
        // A client that turned XKB on gets no core MappingNotify unless it selects XKB's own
        // events, and none at all for a new keyboard (setxkbmap).
        auto error = reply(xcb_request_check(m_connection,
            xcb_xkb_select_events_checked(m_connection, XCB_XKB_ID_USE_CORE_KBD, keyboardMapEvents, 0,
                keyboardMapEvents, keyboardMapParts, keyboardMapParts, nullptr)));
        if (const auto *xkb = xcb_get_extension_data(m_connection, &xcb_xkb_id); !error && xkb && xkb->present) {
            xkbEvent = xkb->first_event;
        } else {
            qCWarning(lcX11Shortcuts) << "no XKB keyboard events: the shortcut may not follow a keyboard remap";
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
    m_reader = std::make_unique<EventReader>(m_connection, m_root, m_xinputOpcode, xkbEvent, this);
}

X11GlobalShortcutService::~X11GlobalShortcutService()
{
    releaseAll();
    m_reader.reset();
    if (m_connection) {
        xcb_disconnect(m_connection);
    }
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
    return shortcutForX11Keysyms(row, uint16_t(nativeModifiers & standardModifierMask));
}

void X11GlobalShortcutService::readKeyboardMapping()
{
    m_keycodes.clear();
    // Mod2, Mod4 and Mod1 unless the modifier map says otherwise.
    m_numLockMask = 0;
    m_superMask = XCB_MOD_MASK_4;
    m_altMask = XCB_MOD_MASK_1;
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const uint8_t first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto mapping = reply(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, first, uint8_t(count)), nullptr));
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

    auto modifiers
        = reply(xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (modifiers) {
        const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
        const int perModifier = modifiers->keycodes_per_modifier;
        const auto produces = [&](xcb_keycode_t keycode, uint32_t a, uint32_t b) {
            if (keycode < first || keycode - first >= count) {
                return false;
            }
            const xcb_keysym_t *row = keysyms + (keycode - first) * perKeycode;
            return std::any_of(row, row + perKeycode, [&](uint32_t keysym) {
                return keysym == a || keysym == b;
            });
        };
        uint16_t numLock = 0;
        uint16_t super = 0;
        uint16_t alt = 0;
        // Mod1 to Mod5: Shift, Lock and Control are fixed.
        for (int modifier = 3; modifier < 8; ++modifier) {
            const auto mask = uint16_t(1 << modifier);
            for (int k = 0; k < perModifier; ++k) {
                const xcb_keycode_t keycode = keycodes[modifier * perModifier + k];
                numLock = numLock ? numLock : (produces(keycode, xkNumLock, xkNumLock) ? mask : 0);
                super = super ? super : (produces(keycode, xkSuperL, xkSuperR) ? mask : 0);
                alt = alt ? alt : (produces(keycode, xkAltL, xkAltR) ? mask : 0);
            }
        }
        m_numLockMask = numLock;
        m_superMask = super ? super : m_superMask;
        m_altMask = alt ? alt : m_altMask;
    }
}

void X11GlobalShortcutService::refreshKeyboardMapping()
{
    // Cleared first: a change from here on is read by a refresh of its own.
    m_mappingRefreshQueued = false;
    readKeyboardMapping();
    // Only the shortcuts whose keycode or modifiers moved: grabbing again would end a held press.
    // Keyboard switches bring a new-keyboard event each, mostly with nothing moved. A shortcut
    // whose key was missing or taken is tried again where it now is.
    regrabWhere([this](const KeyboardShortcut &shortcut, GrabStatus status) {
        return status != GrabStatus::notGrabbed && grabFor(shortcut) != lastGrab(shortcut);
    });
}

std::optional<X11GlobalShortcutService::Grab> X11GlobalShortcutService::lastGrab(const KeyboardShortcut &shortcut) const
{
    for (const QList<Grab> *grabs : { &m_grabs, &m_refused }) {
        for (const Grab &grab : *grabs) {
            if (grab.shortcut == shortcut) {
                return grab;
            }
        }
    }
    return std::nullopt;
}

std::optional<X11GlobalShortcutService::Grab> X11GlobalShortcutService::grabFor(const KeyboardShortcut &shortcut) const
{
    const KeyCodeRow *key = keyCodeRow(shortcut.keyCode);
    const uint8_t keycode = key ? keycodeForKeysym(key->keysym) : 0;
    if (keycode == 0) {
        return std::nullopt;
    }
    const uint16_t standard = x11Modifiers(shortcut.modifiers);
    uint16_t modifiers = standard & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL);
    if (standard & XCB_MOD_MASK_4) {
        modifiers |= m_superMask;
    }
    if (standard & XCB_MOD_MASK_1) {
        modifiers |= m_altMask;
    }
    return Grab { keycode, modifiers, lockCombinations(), shortcut };
}

uint8_t X11GlobalShortcutService::keycodeForKeysym(uint32_t keysym) const
{
    return m_keycodes.value(keysym, 0);
}

uint16_t X11GlobalShortcutService::shortcutModifierMask() const
{
    // The modifiers a shortcut is made of; lock modifiers are covered by extra grabs.
    return XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | m_altMask | m_superMask;
}

QList<uint16_t> X11GlobalShortcutService::lockCombinations() const
{
    // A grab matches the exact modifier state: grab again with NumLock and CapsLock on.
    if (m_numLockMask == 0) {
        return { 0, XCB_MOD_MASK_LOCK };
    }
    return { 0, XCB_MOD_MASK_LOCK, m_numLockMask, uint16_t(m_numLockMask | XCB_MOD_MASK_LOCK) };
}

GlobalShortcutService::GrabStatus X11GlobalShortcutService::grabKeys(const KeyboardShortcut &shortcut)
{
    if (!m_connection) {
        return GrabStatus::unavailable;
    }
    const std::optional<Grab> wanted = grabFor(shortcut);
    m_refused.removeIf([&](const Grab &grab) {
        return grab.shortcut == shortcut;
    });
    if (!wanted) {
        return GrabStatus::unavailable;
    }
    const uint8_t keycode = wanted->keycode;
    const uint16_t modifiers = wanted->modifiers;
    const std::lock_guard guard(m_grabLock);
    QList<xcb_void_cookie_t> cookies;
    for (const uint16_t lock : wanted->locks) {
        // owner_events false: every event of the grab is reported on the root window. The
        // keyboard stands still until the reading thread gives it back (see the header).
        cookies.append(xcb_grab_key_checked(
            m_connection, 0, m_root, uint16_t(modifiers | lock), keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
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
        ungrab(*wanted);
        m_refused.append(*wanted);
        return taken ? GrabStatus::alreadyTaken : GrabStatus::unavailable;
    }
    m_grabs.append(*wanted);
    return GrabStatus::grabbed;
}

void X11GlobalShortcutService::releaseKeys(const KeyboardShortcut &shortcut)
{
    if (!m_connection) {
        return;
    }
    const std::lock_guard guard(m_grabLock);
    for (auto it = m_grabs.begin(); it != m_grabs.end();) {
        if (it->shortcut == shortcut) {
            const Grab grab = *it;
            it = m_grabs.erase(it);
            // A key held down keeps its grab until it comes up: its repeats would otherwise
            // reach the program in front, in the middle of the dictation.
            if (!m_held.contains(grab)) {
                ungrab(grab);
            }
        } else {
            ++it;
        }
    }
}

bool X11GlobalShortcutService::keyHeld(uint8_t keycode) const
{
    return std::any_of(m_held.cbegin(), m_held.cend(), [&](const Grab &held) {
        return held.keycode == keycode;
    });
}

bool X11GlobalShortcutService::grabbedByShortcut(uint8_t keycode, uint16_t modifiers) const
{
    return std::any_of(m_grabs.cbegin(), m_grabs.cend(), [&](const Grab &grab) {
        return grab.keycode == keycode && std::any_of(grab.locks.cbegin(), grab.locks.cend(), [&](uint16_t lock) {
            return uint16_t(grab.modifiers | lock) == modifiers;
        });
    });
}

void X11GlobalShortcutService::holdPressedKey(uint8_t keycode, uint16_t state)
{
    const std::lock_guard guard(m_grabLock);
    // Only the combinations our shortcut grabs hold: the press came through one of them. Its
    // repeats come through the grabs made here, and change nothing.
    if (grabbedByShortcut(keycode, uint16_t(state & allModifierStates))) {
        holdKey(keycode);
    }
}

void X11GlobalShortcutService::holdKey(uint8_t keycode)
{
    if (m_keysHeldGrabbed.test(keycode)) {
        return;
    }
    m_keysHeldGrabbed.set(keycode);
    // The grab matches only its exact modifiers: once the user lets go of one while the key is
    // down, the key's repeats would reach the program in front (F5 reloads a browser's page).
    // So the held key is grabbed with every modifier state until it comes up. Other keys stay
    // free, and combinations another client holds fail (unchecked) and stay with it.
    for (int modifiers = 0; modifiers <= allModifierStates; ++modifiers) {
        if (!grabbedByShortcut(keycode, uint16_t(modifiers))) {
            xcb_grab_key(
                m_connection, 0, m_root, uint16_t(modifiers), keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC);
        }
    }
    xcb_flush(m_connection);
}

void X11GlobalShortcutService::letGoOfKey(uint8_t keycode)
{
    if (!m_keysHeldGrabbed.test(keycode)) {
        return;
    }
    m_keysHeldGrabbed.reset(keycode);
    // Also undoes the grabs of a shortcut given up while its key was held.
    for (int modifiers = 0; modifiers <= allModifierStates; ++modifiers) {
        if (!grabbedByShortcut(keycode, uint16_t(modifiers))) {
            xcb_ungrab_key(m_connection, keycode, m_root, uint16_t(modifiers));
        }
    }
    xcb_flush(m_connection);
}

void X11GlobalShortcutService::ungrab(const Grab &grab)
{
    if (m_keysHeldGrabbed.test(grab.keycode)) {
        return; // its key is down: every grab of it goes at the release (letGoOfKey)
    }
    const auto holds = [&](const Grab &other, uint16_t modifiers) {
        return other.keycode == grab.keycode
            && std::any_of(other.locks.cbegin(), other.locks.cend(), [&](uint16_t lock) {
                   return uint16_t(other.modifiers | lock) == modifiers;
               });
    };
    for (const uint16_t lock : grab.locks) {
        const auto modifiers = uint16_t(grab.modifiers | lock);
        // The same combination grabbed again (NumLock moved, a key moved back) is one grab.
        const bool kept = std::any_of(m_grabs.cbegin(), m_grabs.cend(), [&](const Grab &other) {
            return holds(other, modifiers);
        }) || std::any_of(m_held.cbegin(), m_held.cend(), [&](const Grab &other) {
            return holds(other, modifiers);
        });
        if (!kept) {
            xcb_ungrab_key(m_connection, grab.keycode, m_root, modifiers);
        }
    }
    xcb_flush(m_connection);
}

void X11GlobalShortcutService::handleEvent(const Event &event)
{
    if (event.type == Event::mappingChanged) {
        refreshKeyboardMapping();
        return;
    }
    if (event.type == Event::rawKeyRelease) {
        endHeldKeys(event.keycode);
        return;
    }
    if (event.window != m_root) {
        return;
    }
    // The modifiers may already be up, and the key's grab given up since the press: the key's
    // own release ends the press.
    if (event.type == Event::keyRelease && endHeldKeys(event.keycode)) {
        return;
    }
    const uint16_t state = event.state & shortcutModifierMask();
    // Copy: a handler may change the shortcut and with it m_grabs.
    const QList<Grab> grabs = m_grabs;
    for (const Grab &grab : grabs) {
        if (grab.keycode != event.keycode) {
            continue;
        }
        if (event.type == Event::keyPress && grab.modifiers == state) {
            if (std::any_of(m_held.cbegin(), m_held.cend(), [&](const Grab &held) {
                    return held.keycode == event.keycode;
                })) {
                continue; // a repeat
            }
            m_held.append(grab);
            {
                // Mostly held by the reading thread already; not when it took this press for a
                // repeat (the last press's release, which lets go, was still on its way here).
                const std::lock_guard guard(m_grabLock);
                holdKey(grab.keycode);
            }
            if (!m_xinputOpcode) {
                m_releasePoll.start();
            }
            handleKeyDown(grab.shortcut);
        } else if (event.type == Event::keyRelease) {
            handleKeyUp(grab.shortcut);
        }
    }
    if (event.type == Event::keyPress && !keyHeld(event.keycode)) {
        // The reading thread held the key for a shortcut that was changed before the press got
        // here: no press will end at its release.
        const std::lock_guard guard(m_grabLock);
        letGoOfKey(event.keycode);
    }
}

bool X11GlobalShortcutService::endHeldKeys(uint8_t keycode)
{
    QList<Grab> ended;
    m_held.removeIf([&](const Grab &held) {
        // Its own key, or where its shortcut is grabbed now: a sender that types by keysym
        // releases a key that moved while held at its new place, and the old one stays down.
        const bool ends
            = held.keycode == keycode || std::any_of(m_grabs.cbegin(), m_grabs.cend(), [&](const Grab &grab) {
                  return grab.shortcut == held.shortcut && grab.keycode == keycode;
              });
        if (ends) {
            ended.append(held);
        }
        return ends;
    });
    if (m_held.isEmpty()) {
        m_releasePoll.stop();
    }
    for (const Grab &grab : std::as_const(ended)) {
        if (!keyHeld(grab.keycode)) {
            const std::lock_guard guard(m_grabLock);
            letGoOfKey(grab.keycode);
        }
    }
    for (const Grab &grab : std::as_const(ended)) {
        handleKeyUp(grab.shortcut);
    }
    return !ended.isEmpty();
}

void X11GlobalShortcutService::pollHeldKeys()
{
    auto keymap = reply(xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr));
    QList<uint8_t> up;
    for (const Grab &held : std::as_const(m_held)) {
        // No answer: the connection is gone; end the press rather than hold it for ever.
        if (!keymap || !(keymap->keys[held.keycode / 8] & (1 << (held.keycode % 8)))) {
            up.append(held.keycode);
        }
    }
    for (const uint8_t keycode : std::as_const(up)) {
        endHeldKeys(keycode);
    }
    if (m_held.isEmpty()) {
        m_releasePoll.stop();
    }
}
