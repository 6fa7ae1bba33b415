#include "shortcutrules.h"

#include "core/shortcutname.h"

#include <QList>
#include <span>

namespace
{
using Mods = KeyboardShortcut::Modifiers;

// The letters of the standard application shortcuts (copy, paste, cut, undo, redo, save, open,
// new, close, quit).
constexpr QStringView standardLetters = u"CVXZYSONWQ";

std::optional<QChar> standardLetter(int keyCode)
{
    const QString name = keyDisplayName(keyCode);
    if (name.size() == 1 && standardLetters.contains(name.front())) {
        return name.front();
    }
    return std::nullopt;
}

enum class Held {
    atLeast, // these modifiers are held, others may be too
    exactly, // these and no others
};

// One rule: the modifiers, the keys (empty: the standard letters) and the warning, in which
// "%1" stands for the key's letter.
struct Rule {
    Mods modifiers;
    Held held;
    QList<int> keys;
    const char16_t *warning;
};

const Rule reservedRules[] = {
    { KeyboardShortcut::Command, Held::atLeast, { KeyCode::Space }, u"Super+Space is reserved by the desktop" },
    { KeyboardShortcut::Control, Held::atLeast, { KeyCode::UpArrow, KeyCode::DownArrow },
        u"Ctrl+Up/Down Arrow are reserved by the desktop" },
    { KeyboardShortcut::Command | KeyboardShortcut::Shift, Held::atLeast,
        { KeyCode::Keypad3, KeyCode::Keypad4, KeyCode::Keypad5 },
        u"Super+Shift+keypad 3/4/5 are reserved by the desktop" },
};

const Rule conflictRules[] = {
    { KeyboardShortcut::Option, Held::atLeast, { KeyCode::Space },
        u"Alt+Space commonly conflicts with launchers and window menus" },
    { KeyboardShortcut::Command, Held::exactly, {}, u"Super+%1 is a standard shortcut in applications" },
    // Ctrl is the modifier of the standard shortcuts here: a global grab of Ctrl+C would take
    // copy away from every application.
    { KeyboardShortcut::Control, Held::exactly, {}, u"Ctrl+%1 is a standard shortcut in applications" },
};

// The warning of the first rule that matches, or none.
std::optional<QString> firstMatch(std::span<const Rule> rules, int keyCode, Mods modifiers)
{
    for (const Rule &rule : rules) {
        const bool held
            = rule.held == Held::exactly ? modifiers == rule.modifiers : (modifiers & rule.modifiers) == rule.modifiers;
        if (!held) {
            continue;
        }
        if (rule.keys.isEmpty()) {
            if (const auto letter = standardLetter(keyCode)) {
                return QString::fromUtf16(rule.warning).arg(*letter);
            }
            continue;
        }
        if (rule.keys.contains(keyCode)) {
            return QString::fromUtf16(rule.warning);
        }
    }
    return std::nullopt;
}
}

std::optional<QString> checkReservedShortcut(int keyCode, KeyboardShortcut::Modifiers modifiers)
{
    return firstMatch(reservedRules, keyCode, modifiers);
}

std::optional<QString> checkConflictingShortcut(int keyCode, KeyboardShortcut::Modifiers modifiers)
{
    return firstMatch(conflictRules, keyCode, modifiers);
}

std::optional<ShortcutIssue> validateShortcut(const std::optional<KeyboardShortcut> &shortcut)
{
    if (!shortcut || !shortcut->hasKey()) {
        return std::nullopt;
    }
    const Mods modifiers = shortcut->modifiers;
    if (modifiers.testFlag(KeyboardShortcut::Function)) {
        return std::nullopt;
    }
    // F1 to F12 need no modifier.
    if (const int n = functionKeyNumber(shortcut->keyCode); n >= 1 && n <= 12) {
        return std::nullopt;
    }
    // Shift alone does not make a shortcut.
    if (!(modifiers & (KeyboardShortcut::Command | KeyboardShortcut::Option | KeyboardShortcut::Control))) {
        return ShortcutIssue { ShortcutRules::noModifierWarning, ShortcutRules::noModifierSuggestion };
    }
    if (auto warning = checkReservedShortcut(shortcut->keyCode, modifiers)) {
        return ShortcutIssue { *warning, ShortcutRules::reservedSuggestion };
    }
    if (auto warning = checkConflictingShortcut(shortcut->keyCode, modifiers)) {
        return ShortcutIssue { *warning, ShortcutRules::conflictSuggestion };
    }
    return std::nullopt;
}
