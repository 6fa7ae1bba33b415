#pragma once

#include "core/sharedinstance.h"
#include "keyboardshortcut.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

class QSettings;

// Named global keyboard shortcuts: each name has a default, a current shortcut kept in the
// settings (macOS virtual key code + Carbon modifier mask), and key-down/key-up handlers that
// run on the GUI thread whenever the keys go down or up in any application. The backend only
// grabs and releases keys and reports presses; names, storage and handlers live here.
class GlobalShortcutService : public QObject, public SharedInstance<GlobalShortcutService>
{
    Q_OBJECT
    Q_PROPERTY(bool grabsSuspended READ grabsSuspended WRITE setGrabsSuspended NOTIFY grabsSuspendedChanged FINAL)

public:
    enum class GrabStatus {
        notGrabbed, // no shortcut, or grabs suspended
        grabbed,
        alreadyTaken, // another program holds the same keys
        unavailable, // the key has no counterpart on this keyboard, or no display
    };
    Q_ENUM(GrabStatus)

    // Carbon modifier bits of the stored form.
    static constexpr int carbonCommand = 0x100;
    static constexpr int carbonShift = 0x200;
    static constexpr int carbonOption = 0x800;
    static constexpr int carbonControl = 0x1000;
    static constexpr int carbonFunction = 0x20000;

    // `store` must outlive the service.
    explicit GlobalShortcutService(QSettings *store, QObject *parent = nullptr);
    ~GlobalShortcutService() override;

    // Registers a name with its default; with nothing stored yet the default becomes current.
    void registerShortcut(const QString &name, const KeyboardShortcut &defaultShortcut);
    bool isRegistered(const QString &name) const;

    // The shortcut in force, or none when the user cleared it.
    std::optional<KeyboardShortcut> shortcut(const QString &name) const;
    // Stores the shortcut (none clears it) and grabs it at once.
    void setShortcut(const std::optional<KeyboardShortcut> &shortcut, const QString &name);
    void reset(const QStringList &names);

    GrabStatus grabStatus(const QString &name) const;

    // A shortcut another program holds is tried again this often until it is ours: X tells no
    // one when a grab is let go. The timer runs only while a shortcut is taken.
    static constexpr int takenRetryMs = 2000;

    // Handlers run on the GUI thread; they stop when `context` is destroyed.
    void onKeyDown(const QString &name, QObject *context, std::function<void()> handler);
    void onKeyUp(const QString &name, QObject *context, std::function<void()> handler);

    // A recorder control suspends every grab while it records, so the current keys reach it.
    bool grabsSuspended() const;
    void setGrabsSuspended(bool suspended);

    // The stored form of a key pressed in one of our own windows, from the key event's native
    // key code and modifier state (a recorder reads the next press this way); none for a
    // modifier key on its own or a key outside the table.
    virtual std::optional<KeyboardShortcut> shortcutForKeyPress(quint32 nativeKeyCode, quint32 nativeModifiers) const;

    static KeyboardShortcut makeShortcut(int keyCode, KeyboardShortcut::Modifiers modifiers);
    static KeyboardShortcut::Modifiers modifiersFromCarbon(int carbonMask);
    static int carbonMask(KeyboardShortcut::Modifiers modifiers);
    // The settings key of a name.
    static QString settingsKey(const QString &name);

Q_SIGNALS:
    void keyDown(const QString &name);
    void keyUp(const QString &name);
    void shortcutChanged(const QString &name);
    void grabStatusChanged(const QString &name, GrabStatus status);
    // A shortcut could not be grabbed; `status` says why.
    void grabFailed(const QString &name, GrabStatus status);
    void grabsSuspendedChanged();

protected:
    // Backend: take the keys system-wide, or release them. Called only with a key.
    virtual GrabStatus grabKeys(const KeyboardShortcut &shortcut) = 0;
    virtual void releaseKeys(const KeyboardShortcut &shortcut) = 0;
    // Backend: call when grabbed keys go down or up (once each, auto-repeat filtered).
    void handleKeyDown(const KeyboardShortcut &shortcut);
    void handleKeyUp(const KeyboardShortcut &shortcut);
    // Backend: grab every shortcut again (once ready).
    void regrabAll();
    // Backend: grab again only the shortcuts `stale` picks (after a keyboard mapping change), so
    // a held press of any other one goes on. A held press of one grabbed again goes on too, and
    // the backend reports its key-up at the key's real release.
    void regrabWhere(const std::function<bool(const KeyboardShortcut &shortcut, GrabStatus status)> &stale);
    // Backend destructors call this while their grab functions still work.
    void releaseAll();

private:
    struct Entry {
        KeyboardShortcut defaultShortcut;
        std::optional<KeyboardShortcut> current;
        GrabStatus status = GrabStatus::notGrabbed;
        bool held = false;
    };
    std::optional<KeyboardShortcut> load(const QString &name, const KeyboardShortcut &fallback) const;
    void store(const QString &name, const std::optional<KeyboardShortcut> &shortcut);
    void grab(const QString &name);
    // `endPress`: a press held meanwhile ends with the keys; otherwise it waits for its real key-up.
    void release(const QString &name, bool endPress = true);
    void setStatus(const QString &name, GrabStatus status);
    void retryTakenGrabs();

    QSettings *m_store;
    QTimer m_takenRetry;
    QHash<QString, Entry> m_entries;
    bool m_grabsSuspended = false;
};
