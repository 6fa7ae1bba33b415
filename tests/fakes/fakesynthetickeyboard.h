/*
 * A synthetic keyboard that sends no keys: each paste keystroke is counted, its keys are kept, and
 * `onPaste` runs if set, and the post always reports success; availability and held keys are plain
 * fields.
 */
#pragma once

#include "platform/synthetickeyboard.h"

#include <functional>
#include <optional>

class FakeSyntheticKeyboard : public SyntheticKeyboardService
{
    Q_OBJECT
public:
    using SyntheticKeyboardService::SyntheticKeyboardService;

    bool isAvailable() const override
    {
        return available;
    }
    bool areKeysHeld() const override
    {
        return keysHeld;
    }
    bool postPasteKeystroke(PasteKeys keys) override
    {
        ++pasteKeystrokes;
        lastPasteKeys = keys;
        if (onPaste) {
            onPaste();
        }
        return true;
    }

    bool available = true;
    bool keysHeld = false;
    int pasteKeystrokes = 0;
    std::optional<PasteKeys> lastPasteKeys;
    // What the keystroke does on the desktop, e.g. a target reading the clipboard.
    std::function<void()> onPaste;
};
