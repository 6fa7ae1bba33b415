/*
 * Keeps one entry per registered shortcut name: its default, the current shortcut stored in the
 * settings as compact JSON (key code plus Carbon mask), its grab status and whether its press is
 * held. registerShortcut loads or seeds the stored value and grabs it, while setShortcut releases
 * the old keys, stores the new ones and grabs again. The backend's grabKeys and releaseKeys take
 * or let go of the keys, and its handleKeyDown and handleKeyUp calls become keyDown and keyUp
 * signals by name. setStatus is the one place a status changes, and it runs the retry timer only
 * while some entry is alreadyTaken. The held flag lets keyUp follow only a press that emitted
 * keyDown, and only once.
 */
#include "globalshortcutservice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSettings>
#include <algorithm>

Q_LOGGING_CATEGORY(lcShortcuts, "tavlen.platform.shortcuts")

namespace
{
// Both conversions walk this table, so a modifier missing here is neither stored nor read back.
const std::pair<KeyboardShortcut::Modifier, int> carbonBits[] = {
    { KeyboardShortcut::Command, GlobalShortcutService::carbonCommand },
    { KeyboardShortcut::Shift, GlobalShortcutService::carbonShift },
    { KeyboardShortcut::Option, GlobalShortcutService::carbonOption },
    { KeyboardShortcut::Control, GlobalShortcutService::carbonControl },
    { KeyboardShortcut::Function, GlobalShortcutService::carbonFunction },
};
// macOS virtual key codes are 7-bit.
constexpr int maxKeyCode = 127;
// Stored form, e.g. Control+key 49 is {"carbonKeyCode":49,"carbonModifiers":4096}, 4096 being
// 0x1000.
const auto keyCodeField = u"carbonKeyCode"_qs;
const auto modifiersField = u"carbonModifiers"_qs;
}

GlobalShortcutService::GlobalShortcutService(QSettings *store, QObject *parent) : QObject(parent), m_store(store)
{
    m_takenRetry.setParent(this); // found by name in tests
    m_takenRetry.setObjectName(u"takenShortcutRetry"_qs);
    m_takenRetry.setInterval(takenRetryMs);
    connect(&m_takenRetry, &QTimer::timeout, this, &GlobalShortcutService::retryTakenGrabs);
}

GlobalShortcutService::~GlobalShortcutService()
{
    releaseShared(this);
}

KeyboardShortcut GlobalShortcutService::makeShortcut(int keyCode, KeyboardShortcut::Modifiers modifiers)
{
    return KeyboardShortcut { keyCode, modifiers };
}

KeyboardShortcut::Modifiers GlobalShortcutService::modifiersFromCarbon(int carbonMask)
{
    KeyboardShortcut::Modifiers modifiers;
    for (const auto &[modifier, bit] : carbonBits) {
        // Every table modifier is set or cleared from the mask, and bits outside the table are
        // ignored; 0x300 gives Command|Shift.
        modifiers.setFlag(modifier, (carbonMask & bit) != 0);
    }
    return modifiers;
}

int GlobalShortcutService::carbonMask(KeyboardShortcut::Modifiers modifiers)
{
    int mask = 0;
    // Example: Shift|Control gives 0x200|0x1000 = 0x1200.
    for (const auto &[modifier, bit] : carbonBits) {
        if (modifiers.testFlag(modifier)) {
            mask |= bit;
        }
    }
    return mask;
}

QString GlobalShortcutService::settingsKey(const QString &name)
{
    return u"KeyboardShortcuts_"_qs + name;
}

void GlobalShortcutService::registerShortcut(const QString &name, const KeyboardShortcut &defaultShortcut)
{
    // Registering a name again does nothing: the first default stays, and the stored value and
    // grab are untouched.
    if (m_entries.contains(name)) {
        return;
    }
    Entry entry;
    entry.defaultShortcut = defaultShortcut;
    // Checked before load, which falls back to the default silently. The default is written only
    // when nothing was stored, so a shortcut the user cleared (an empty value) stays cleared.
    const bool stored = m_store->contains(settingsKey(name));
    entry.current = load(name, defaultShortcut);
    m_entries.insert(name, entry);
    if (!stored) {
        store(name, entry.current);
    }
    // Also called with no current shortcut, which then only records notGrabbed.
    grab(name);
}

bool GlobalShortcutService::isRegistered(const QString &name) const
{
    return m_entries.contains(name);
}

std::optional<KeyboardShortcut> GlobalShortcutService::shortcut(const QString &name) const
{
    const auto it = m_entries.constFind(name);
    if (it != m_entries.cend()) {
        return it->current;
    }
    // An unregistered name gets an empty fallback, so it has a shortcut only when a valid one was
    // stored through setShortcut.
    return load(name, KeyboardShortcut {});
}

void GlobalShortcutService::setShortcut(const std::optional<KeyboardShortcut> &shortcut, const QString &name)
{
    std::optional<KeyboardShortcut> value = shortcut;
    // A shortcut without a key counts as clearing it.
    if (value && !value->hasKey()) {
        value.reset();
    }
    auto it = m_entries.find(name);
    if (it == m_entries.end()) {
        // Unregistered names are only stored; whoever registers them later grabs them.
        store(name, value);
        Q_EMIT shortcutChanged(name);
        return;
    }
    // An unchanged value is neither stored nor signalled; only a grab that is not in force is
    // tried again.
    if (it->current == value) {
        if (it->status != GrabStatus::grabbed) {
            grab(name); // the keys may have been freed by the other program since
        }
        return;
    }
    // Releases before current changes, so releaseKeys gets the old keys; it also ends a held press
    // with keyUp.
    release(name);
    it->current = value;
    store(name, value);
    grab(name);
    Q_EMIT shortcutChanged(name);
}

void GlobalShortcutService::reset(const QStringList &names)
{
    for (const QString &name : names) {
        const auto it = m_entries.constFind(name);
        if (it != m_entries.cend()) {
            // Going through setShortcut means a name already at its default is only grabbed again
            // if needed; unregistered names are skipped.
            setShortcut(it->defaultShortcut, name);
        }
    }
}

GlobalShortcutService::GrabStatus GlobalShortcutService::grabStatus(const QString &name) const
{
    // A name not registered yields a default Entry, whose status is notGrabbed.
    return m_entries.value(name).status;
}

void GlobalShortcutService::onKeyDown(const QString &name, QObject *context, std::function<void()> handler)
{
    // Each handler receives every keyDown and keeps only its own name.
    connect(
        this, &GlobalShortcutService::keyDown, context, [name, handler = std::move(handler)](const QString &pressed) {
            if (pressed == name) {
                handler();
            }
        });
}

void GlobalShortcutService::onKeyUp(const QString &name, QObject *context, std::function<void()> handler)
{
    connect(
        this, &GlobalShortcutService::keyUp, context, [name, handler = std::move(handler)](const QString &released) {
            if (released == name) {
                handler();
            }
        });
}

bool GlobalShortcutService::grabsSuspended() const
{
    return m_grabsSuspended;
}

void GlobalShortcutService::setGrabsSuspended(bool suspended)
{
    if (m_grabsSuspended == suspended) {
        return;
    }
    // Order matters: grab refuses while m_grabsSuspended is set, so the flag is cleared before
    // regrabAll and set only after releaseAll.
    if (suspended) {
        releaseAll();
        m_grabsSuspended = true;
    } else {
        m_grabsSuspended = false;
        regrabAll();
    }
    Q_EMIT grabsSuspendedChanged();
}

std::optional<KeyboardShortcut> GlobalShortcutService::shortcutForKeyPress(quint32, quint32) const
{
    // This class has no native key table, so no press maps to a shortcut here.
    return std::nullopt;
}

void GlobalShortcutService::handleKeyDown(const KeyboardShortcut &shortcut)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // The held check drops repeats; several grabbed names with the same shortcut each get
        // their keyDown.
        if (it->status == GrabStatus::grabbed && it->current == shortcut && !it->held) {
            it->held = true;
            Q_EMIT keyDown(it.key());
        }
    }
}

void GlobalShortcutService::handleKeyUp(const KeyboardShortcut &shortcut)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // Matched by key code alone, so the press ends when its key goes up, whatever modifiers
        // are still down.
        if (it->held && it->current && it->current->keyCode == shortcut.keyCode) {
            it->held = false;
            Q_EMIT keyUp(it.key());
        }
    }
}

void GlobalShortcutService::regrabAll()
{
    // Loops over a copy of the names, since the signals emitted inside may reach handlers that
    // change the entries.
    const QStringList names = m_entries.keys();
    for (const QString &name : names) {
        release(name);
        grab(name);
    }
}

void GlobalShortcutService::regrabWhere(
    const std::function<bool(const KeyboardShortcut &shortcut, GrabStatus status)> &stale)
{
    const QStringList names = m_entries.keys();
    for (const QString &name : names) {
        // A copy, so stale sees the status from before any release.
        const Entry entry = m_entries.value(name);
        // Names with no shortcut are never passed to stale; while suspended nothing is grabbed
        // again.
        if (entry.current && !m_grabsSuspended && stale(*entry.current, entry.status)) {
            // The same shortcut where it now is: a press held meanwhile goes on.
            release(name, false);
            grab(name);
        }
    }
}

void GlobalShortcutService::releaseAll()
{
    const QStringList names = m_entries.keys();
    for (const QString &name : names) {
        release(name);
    }
}

std::optional<KeyboardShortcut> GlobalShortcutService::load(const QString &name, const KeyboardShortcut &fallback) const
{
    const QString key = settingsKey(name);
    if (!m_store->contains(key)) {
        // With nothing stored, the default is used when it has a key.
        return fallback.hasKey() ? std::optional(fallback) : std::nullopt;
    }
    const QString text = m_store->value(key).toString();
    if (text.isEmpty()) {
        return std::nullopt; // cleared by the user
    }
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    // A missing or non-numeric field reads as -1 and is rejected, as is anything above 127, e.g.
    // 200.
    const int keyCode = object.value(keyCodeField).toInt(-1);
    if (keyCode < 0 || keyCode > maxKeyCode || !object.value(modifiersField).isDouble()) {
        qCWarning(lcShortcuts) << "ignoring a malformed stored shortcut for" << name;
        // The malformed value stays stored, so this warning repeats on each load.
        return fallback.hasKey() ? std::optional(fallback) : std::nullopt;
    }
    return makeShortcut(keyCode, modifiersFromCarbon(object.value(modifiersField).toInt()));
}

void GlobalShortcutService::store(const QString &name, const std::optional<KeyboardShortcut> &shortcut)
{
    // A cleared shortcut is stored as an empty string, which load reads as cleared rather than
    // absent.
    QString text;
    if (shortcut) {
        const QJsonObject object { { keyCodeField, shortcut->keyCode },
            { modifiersField, carbonMask(shortcut->modifiers) } };
        text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    m_store->setValue(settingsKey(name), text);
    m_store->sync();
}

void GlobalShortcutService::grab(const QString &name)
{
    auto it = m_entries.find(name);
    // With no current shortcut or with grabs suspended, the backend is not called and the status
    // becomes notGrabbed.
    if (it == m_entries.end() || !it->current || m_grabsSuspended) {
        setStatus(name, GrabStatus::notGrabbed);
        return;
    }
    const GrabStatus status = grabKeys(*it->current);
    setStatus(name, status);
    // The status is set first, so grabStatusChanged comes before grabFailed.
    if (status != GrabStatus::grabbed) {
        qCWarning(lcShortcuts) << "could not grab the shortcut" << name << status;
        Q_EMIT grabFailed(name, status);
        return;
    }
    qCDebug(lcShortcuts) << "timing: shortcut grabbed";
}

void GlobalShortcutService::release(const QString &name, bool endPress)
{
    auto it = m_entries.find(name);
    if (it == m_entries.end()) {
        return;
    }
    // Only keys actually grabbed are handed back to the backend; keys another program holds were
    // never ours.
    if (it->status == GrabStatus::grabbed && it->current) {
        releaseKeys(*it->current);
    }
    if (it->held && endPress) {
        // Keys released while held never report their key-up: end the press now.
        it->held = false;
        Q_EMIT keyUp(name);
    }
    setStatus(name, GrabStatus::notGrabbed);
}

void GlobalShortcutService::setStatus(const QString &name, GrabStatus status)
{
    auto it = m_entries.find(name);
    // No change means no signal and no timer work.
    if (it == m_entries.end() || it->status == status) {
        return;
    }
    it->status = status;
    const bool anyTaken = std::any_of(m_entries.cbegin(), m_entries.cend(), [](const Entry &entry) {
        return entry.status == GrabStatus::alreadyTaken;
    });
    if (!anyTaken) {
        m_takenRetry.stop();
    } else if (!m_takenRetry.isActive()) {
        m_takenRetry.start();
    }
    Q_EMIT grabStatusChanged(name, status);
}

void GlobalShortcutService::retryTakenGrabs()
{
    const QStringList names = m_entries.keys();
    for (const QString &name : names) {
        // Looked up again on each pass, since signals emitted by setStatus may reach handlers that
        // change the entries.
        const auto it = m_entries.constFind(name);
        if (it == m_entries.cend() || it->status != GrabStatus::alreadyTaken || !it->current || m_grabsSuspended) {
            continue;
        }
        // Quietly: the failure was reported when the grab was first refused.
        const GrabStatus status = grabKeys(*it->current);
        if (status == GrabStatus::grabbed) {
            qCInfo(lcShortcuts) << "the shortcut" << name << "was let go by the other program and is grabbed now";
        }
        // A grab still refused stays alreadyTaken with no signal; once none is taken, setStatus
        // stops the timer.
        setStatus(name, status);
    }
}
