#pragma once

#include "platform/keyboardshortcut.h"

#include <QString>

// The name of the one dictation shortcut and its default, fn+F5 (grabbed and shown as Super+F5).
struct ShortcutName {
    QString name;
    KeyboardShortcut defaultShortcut;
};
const ShortcutName &startVoiceRecording();

// Display name of a key; empty for no key, "+" for a key that has none.
QString keyDisplayName(int keyCode);
// The keys the user presses, "Super" (Command or fn), "Alt", "Ctrl", "Shift" in that order, then
// the key; joined by " + ".
QString shortcutDisplayText(const KeyboardShortcut &shortcut);
