#include "shortcutrules.h"

#include <QList>
#include <algorithm>
#include <span>

namespace
{
using Mods = KeyboardShortcut::Modifiers;

namespace Key
{
constexpr int space = 49;
constexpr int upArrow = 126;
constexpr int downArrow = 125;
constexpr int keypad3 = 85;
constexpr int keypad4 = 86;
constexpr int keypad5 = 87;
constexpr int f1 = 122;
constexpr int f2 = 120;
constexpr int f3 = 99;
constexpr int f4 = 118;
constexpr int f5 = 96;
constexpr int f6 = 97;
constexpr int f7 = 98;
constexpr int f8 = 100;
constexpr int f9 = 101;
constexpr int f10 = 109;
constexpr int f11 = 103;
constexpr int f12 = 111;
}

constexpr int functionKeys[]
    = { Key::f1, Key::f2, Key::f3, Key::f4, Key::f5, Key::f6, Key::f7, Key::f8, Key::f9, Key::f10, Key::f11, Key::f12 };

// The letters of the standard application shortcuts (copy, paste, cut, undo, redo, save, open,
// new, close, quit), by virtual key code.
constexpr std::pair<int, char16_t> standardLetters[] = {
    { 8, u'C' },
    { 9, u'V' },
    { 7, u'X' },
    { 6, u'Z' },
    { 16, u'Y' },
    { 1, u'S' },
    { 31, u'O' },
    { 45, u'N' },
    { 13, u'W' },
    { 12, u'Q' },
};

std::optional<char16_t> standardLetter(int keyCode)
{
    for (const auto &[code, letter] : standardLetters) {
        if (code == keyCode) {
            return letter;
        }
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
    { KeyboardShortcut::Command, Held::atLeast, { Key::space }, u"Super+Space is reserved by the desktop" },
    { KeyboardShortcut::Control, Held::atLeast, { Key::upArrow, Key::downArrow },
        u"Ctrl+Up/Down Arrow are reserved by the desktop" },
    { KeyboardShortcut::Command | KeyboardShortcut::Shift, Held::atLeast, { Key::keypad3, Key::keypad4, Key::keypad5 },
        u"Super+Shift+keypad 3/4/5 are reserved by the desktop" },
};

const Rule conflictRules[] = {
    { KeyboardShortcut::Option, Held::atLeast, { Key::space },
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
                return QString::fromUtf16(rule.warning).arg(QChar(*letter));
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
    if (std::find(std::begin(functionKeys), std::end(functionKeys), shortcut->keyCode) != std::end(functionKeys)) {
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
