#pragma once

#include <QFlags>
#include <QString>

// A keyboard shortcut in its stored form: a macOS virtual key code (ANSI layout) and a
// modifier set. The global-shortcut service translates it to X keycodes only when grabbing.
struct KeyboardShortcut {
    enum Modifier {
        NoModifier = 0,
        Command = 1 << 0,
        Option = 1 << 1,
        Control = 1 << 2,
        Shift = 1 << 3,
        Function = 1 << 4,
    };
    Q_DECLARE_FLAGS(Modifiers, Modifier)

    static constexpr int noKey = -1;

    int keyCode = noKey;
    Modifiers modifiers;

    bool hasKey() const
    {
        return keyCode != noKey;
    }
    bool operator==(const KeyboardShortcut &) const = default;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(KeyboardShortcut::Modifiers)

// Virtual key codes used by name elsewhere.
namespace KeyCode
{
constexpr int Space = 49;
constexpr int Slash = 44;
constexpr int F5 = 96;
}
