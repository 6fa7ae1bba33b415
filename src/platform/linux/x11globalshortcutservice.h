#pragma once

#include "globalshortcutservice.h"

#include <QHash>
#include <QList>
#include <QTimer>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

struct xcb_connection_t;

// Grabs shortcuts on the X root window over an X connection of its own, whose events a thread
// of its own reads; the key events are then handled on the GUI thread. Command = Super (Mod4),
// Option = Alt (Mod1), or whichever modifiers the modifier map puts them on; X has no fn
// modifier, so Function is grabbed as Super too: fn+F5 is Super+F5 and plain F5 stays with the
// applications.
//
// A grabbed key press makes the server grab the whole keyboard until the release, and toolkits
// such as GTK take that as losing the focus: the field the user is dictating into would not
// read as focused while the key is held. So the keyboard grab is given up at once, by the
// reading thread (a busy GUI thread would leave the program unfocused meanwhile, and each
// auto-repeat of a held key takes the keyboard again), and the release of a held key is read
// from XInput 2 raw events (or, without them, from the key map). Before it gives the keyboard
// back, that thread also grabs a shortcut's pressed key under every other modifier state, so
// that its repeats after the user lets go of a modifier reach no other program (see holdKey).
// Until it is given back the keyboard stands still (the grabs' keyboard mode is synchronous): a
// key typed meanwhile then goes where it would have gone, where it would otherwise come to us.
//
// The shortcut is grabbed by keysym and modifier, so a change of the keyboard mapping (a key
// moved, a new layout, Super or NumLock on another modifier) grabs it again where it now is. A
// press held across such a change goes on: the key it was made on keeps its grab until it comes
// up, and the press ends at that release, or at one where the shortcut now is (a sender that
// types by keysym, such as xdotool or a remote desktop, releases the moved key there).
class X11GlobalShortcutService : public GlobalShortcutService
{
    Q_OBJECT
public:
    // Needs a QGuiApplication on the xcb platform; elsewhere every grab is `unavailable`.
    explicit X11GlobalShortcutService(QSettings *store, QObject *parent = nullptr);
    ~X11GlobalShortcutService() override;

    // The way back, for a recorder: an X key press (keycode and state) in the stored form.
    std::optional<KeyboardShortcut> shortcutForKeyPress(quint32 nativeKeyCode, quint32 nativeModifiers) const override;

protected:
    GrabStatus grabKeys(const KeyboardShortcut &shortcut) override;
    void releaseKeys(const KeyboardShortcut &shortcut) override;

private:
    class EventReader;
    struct Event {
        enum Type : uint8_t { keyPress, keyRelease, rawKeyRelease, mappingChanged } type;
        uint8_t keycode = 0;
        uint16_t state = 0;
        uint32_t window = 0;
    };
    void handleEvent(const Event &event);
    struct Grab {
        uint8_t keycode = 0;
        uint16_t modifiers = 0;
        QList<uint16_t> locks; // the lock states grabbed besides, as they were when grabbed
        KeyboardShortcut shortcut;
        bool operator==(const Grab &) const = default;
    };
    void readKeyboardMapping();
    void refreshKeyboardMapping();
    // Where the shortcut is on the keyboard as mapped now; none when no key produces it.
    std::optional<Grab> grabFor(const KeyboardShortcut &shortcut) const;
    // The grab last made or tried for the shortcut; none when its key was not on the keyboard.
    std::optional<Grab> lastGrab(const KeyboardShortcut &shortcut) const;
    uint8_t keycodeForKeysym(uint32_t keysym) const;
    uint16_t shortcutModifierMask() const;
    QList<uint16_t> lockCombinations() const;
    // Undoes a grab, but not the key combinations another grab of ours still holds, nor any
    // while its key is held.
    void ungrab(const Grab &grab);
    bool keyHeld(uint8_t keycode) const;
    bool grabbedByShortcut(uint8_t keycode, uint16_t modifiers) const;
    // On the reading thread, before the keyboard is given back: a press that one of our shortcut
    // grabs made (`state` as the event has it) holds its key (holdKey).
    void holdPressedKey(uint8_t keycode, uint16_t state);
    // A key down as a press of a shortcut is grabbed with every modifier state until it comes up;
    // both with m_grabLock held, and each does nothing when the key already is (is not) grabbed so.
    void holdKey(uint8_t keycode);
    void letGoOfKey(uint8_t keycode);
    // Ends the held presses that the release of `keycode` ends; false when none did.
    bool endHeldKeys(uint8_t keycode);
    void pollHeldKeys();

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    uint16_t m_numLockMask = 0;
    uint16_t m_superMask = 0;
    uint16_t m_altMask = 0;
    QHash<uint32_t, uint8_t> m_keycodes; // keysym -> first keycode producing it
    QList<Grab> m_grabs;
    QList<Grab> m_refused; // grabs the server refused (another client holds the keys)
    // The grabs whose key is down as a press of the shortcut; a grab given up meanwhile (the
    // shortcut moved, or was changed) is undone only when its key comes up.
    QList<Grab> m_held;
    // Our key grabs are made by two threads: the reading thread grabs a pressed key under every
    // modifier state at once, the GUI thread makes and undoes everything else. Every grab request,
    // every change of m_grabs (which only the GUI thread changes, and reads without the lock) and
    // every use of m_keysHeldGrabbed is under this lock: the server gets the two threads' requests
    // in the order their records change, and each thread's next look finds what the other did.
    std::mutex m_grabLock;
    // The keys grabbed with every modifier state (holdKey); the GUI thread's m_held may learn of
    // the press later. Undone only by the GUI thread, at the release (letGoOfKey), or at the press
    // when the shortcut has changed since the reading thread saw it.
    std::bitset<256> m_keysHeldGrabbed;
    uint8_t m_xinputOpcode = 0; // 0: no raw key events, poll instead
    QTimer m_releasePoll;
    // Set by the reading thread when it asks the GUI thread to read the mapping again, cleared
    // by the GUI thread before it reads: changes in one burst are read once.
    std::atomic<bool> m_mappingRefreshQueued = false;
    std::unique_ptr<EventReader> m_reader;
};
