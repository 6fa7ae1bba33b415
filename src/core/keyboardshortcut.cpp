/*
 * Provides the default dictation shortcut and turns a KeyboardShortcut into the text the views
 * show. keyDisplayName looks a key code up in a table built once on first use, and
 * shortcutDisplayText puts the modifier names in a fixed order before that key name, joined by " +
 * ".
 */
#include "keyboardshortcut.h"

#include <QHash>
#include <QStringList>

// Function-local static, built once on the first call; every caller gets the same reference, and
// its name is what DictationShortcut filters service signals on.
const ShortcutName &startVoiceRecording()
{
    static const ShortcutName name { u"startVoiceRecording"_qs,
        KeyboardShortcut { KeyCode::F5, KeyboardShortcut::Function } };
    return name;
}

QString keyDisplayName(int keyCode)
{
    // noKey gives empty text, so shortcutDisplayText lists only the modifiers, e.g. Control alone
    // shows "Ctrl".
    if (keyCode == KeyboardShortcut::noKey) {
        return {};
    }
    // The lambda runs once, on the first call; C++ makes that one-time initialisation hold even
    // with concurrent callers.
    static const QHash<int, QString> names = [] {
        QHash<int, QString> table;
        const std::pair<int, const char *> rows[] = {
            { 0, "A" },
            { 11, "B" },
            { 8, "C" },
            { 2, "D" },
            { 14, "E" },
            { 3, "F" },
            { 5, "G" },
            { 4, "H" },
            { 34, "I" },
            { 38, "J" },
            { 40, "K" },
            { 37, "L" },
            { 46, "M" },
            { 45, "N" },
            { 31, "O" },
            { 35, "P" },
            { 12, "Q" },
            { 15, "R" },
            { 1, "S" },
            { 17, "T" },
            { 32, "U" },
            { 9, "V" },
            { 13, "W" },
            { 7, "X" },
            { 16, "Y" },
            { 6, "Z" },
            { 29, "0" },
            { 18, "1" },
            { 19, "2" },
            { 20, "3" },
            { 21, "4" },
            { 23, "5" },
            { 22, "6" },
            { 26, "7" },
            { 28, "8" },
            { 25, "9" },
            { 44, "/" },
            { 47, "." },
            { 43, "," },
            { 41, ";" },
            { 39, "'" },
            { 42, "\\" },
            { 27, "-" },
            { 24, "=" },
            { 33, "[" },
            { 30, "]" },
            { 49, "Space" },
            { 48, "Tab" },
            { 36, "Return" },
            { 53, "Escape" },
            { 51, "Backspace" },
            { 115, "Home" },
            { 119, "End" },
            { 116, "Page Up" },
            { 121, "Page Down" },
            { 126, "Up Arrow" },
            { 125, "Down Arrow" },
            { 123, "Left Arrow" },
            { 124, "Right Arrow" },
            { 122, "F1" },
            { 120, "F2" },
            { 99, "F3" },
            { 118, "F4" },
            { 96, "F5" },
            { 97, "F6" },
            { 98, "F7" },
            { 100, "F8" },
            { 101, "F9" },
            { 109, "F10" },
            { 103, "F11" },
            { 111, "F12" },
        };
        for (const auto &[code, text] : rows) {
            table.insert(code, QString::fromLatin1(text));
        }
        return table;
    }();
    // A code missing from the table still shows, as "+", instead of vanishing as noKey does.
    return names.value(keyCode, u"+"_qs);
}

QString shortcutDisplayText(const KeyboardShortcut &shortcut)
{
    QStringList parts;
    // The keys a PC keyboard has: Command is grabbed as Super, and so is fn, which X lacks.
    const std::pair<KeyboardShortcut::Modifiers, const char *> order[] = {
        { KeyboardShortcut::Command | KeyboardShortcut::Function, "Super" },
        { KeyboardShortcut::Option, "Alt" },
        { KeyboardShortcut::Control, "Ctrl" },
        { KeyboardShortcut::Shift, "Shift" },
    };
    // Command and Function share one row, and testAnyFlags matches either, so holding both yields
    // a single "Super". Names follow this order, not the order the keys were pressed.
    for (const auto &[modifiers, name] : order) {
        if (shortcut.modifiers.testAnyFlags(modifiers)) {
            parts << QString::fromLatin1(name);
        }
    }
    const QString key = keyDisplayName(shortcut.keyCode);
    if (!key.isEmpty()) {
        parts << key;
    }
    // The default shortcut, Function with F5, gives "Super + F5"; no modifiers with noKey gives
    // empty text, which DictationShortcut reads as no shortcut.
    return parts.join(u" + "_qs);
}
