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

    // What the user's keyboard does: delivers only to shortcuts that are grabbed.
    void press(const KeyboardShortcut &shortcut)
    {
        if (grabbed.contains(shortcut)) {
            handleKeyDown(shortcut);
        }
    }
    void release(const KeyboardShortcut &shortcut)
    {
        if (grabbed.contains(shortcut)) {
            handleKeyUp(shortcut);
        }
    }

    GrabStatus grabResult = GrabStatus::grabbed;
    QList<KeyboardShortcut> grabbed;

protected:
    GrabStatus grabKeys(const KeyboardShortcut &shortcut) override
    {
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
