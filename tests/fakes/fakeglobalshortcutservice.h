#pragma once

#include "platform/globalshortcutservice.h"

#include <QList>

class FakeGlobalShortcutService : public GlobalShortcutService
{
    Q_OBJECT
public:
    using GlobalShortcutService::GlobalShortcutService;
    ~FakeGlobalShortcutService() override
    {
        releaseAll();
    }

    // What the user's keyboard does: delivers only to shortcuts that are grabbed, and the release
    // of a key pressed while grabbed.
    void press(const KeyboardShortcut &shortcut)
    {
        if (grabbed.contains(shortcut)) {
            if (!held.contains(shortcut)) {
                held.append(shortcut);
            }
            handleKeyDown(shortcut);
        }
    }
    void release(const KeyboardShortcut &shortcut)
    {
        if (held.removeAll(shortcut) > 0 || grabbed.contains(shortcut)) {
            handleKeyUp(shortcut);
        }
    }
    // A keyboard remap moved these shortcuts' keys: they are grabbed again where they now are.
    void keysMoved(const QList<KeyboardShortcut> &moved)
    {
        regrabWhere([&moved](const KeyboardShortcut &shortcut, GrabStatus status) {
            return status != GrabStatus::notGrabbed && moved.contains(shortcut);
        });
    }

    // A key press in one of our windows: the native key code is the stored key code and the
    // native modifiers the Carbon mask; codes above 127 stand for modifier keys on their own.
    std::optional<KeyboardShortcut> shortcutForKeyPress(quint32 nativeKeyCode, quint32 nativeModifiers) const override
    {
        if (nativeKeyCode > 127) {
            return std::nullopt;
        }
        return makeShortcut(int(nativeKeyCode), modifiersFromCarbon(int(nativeModifiers)));
    }

    GrabStatus grabResult = GrabStatus::grabbed;
    QList<KeyboardShortcut> grabbed;
    QList<KeyboardShortcut> held; // keys down
    // Keys another program holds: grabbing them reports alreadyTaken whatever grabResult says.
    QList<KeyboardShortcut> takenByOthers;
    int grabAttempts = 0;

protected:
    GrabStatus grabKeys(const KeyboardShortcut &shortcut) override
    {
        ++grabAttempts;
        if (takenByOthers.contains(shortcut)) {
            return GrabStatus::alreadyTaken;
        }
        if (grabResult == GrabStatus::grabbed) {
            grabbed.append(shortcut);
        }
        return grabResult;
    }
    void releaseKeys(const KeyboardShortcut &shortcut) override
    {
        grabbed.removeOne(shortcut);
    }
};
