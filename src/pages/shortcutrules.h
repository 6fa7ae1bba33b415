#pragma once

#include "platform/keyboardshortcut.h"

#include <QString>
#include <optional>

// Why a recorded shortcut is refused: what is wrong, and what to do instead. Always both.
struct ShortcutIssue {
    QString warning;
    QString suggestion;

    bool operator==(const ShortcutIssue &) const = default;
};

namespace ShortcutRules
{
inline const QString noModifierWarning
    = u"Shortcuts must include a modifier key (Super, Ctrl, Alt) or use a Function key"_qs;
inline const QString noModifierSuggestion = u"Try Super+F5, Ctrl+Space, Alt+F1, or Super+Alt+V"_qs;
inline const QString reservedSuggestion = u"Try: Hold Alt, press / | Hold Alt, press F2"_qs;
inline const QString conflictSuggestion = u"Choose a different combination or disable conflicting app shortcuts"_qs;
}

// Whether a newly recorded shortcut may become the dictation shortcut; none when it may.
// No shortcut (a cleared recorder) is acceptable. Pure.
std::optional<ShortcutIssue> validateShortcut(const std::optional<KeyboardShortcut> &shortcut);
// Keys the desktop itself uses; the warning, or none.
std::optional<QString> checkReservedShortcut(int keyCode, KeyboardShortcut::Modifiers modifiers);
// Keys that other programs commonly use; the warning, or none.
std::optional<QString> checkConflictingShortcut(int keyCode, KeyboardShortcut::Modifiers modifiers);
