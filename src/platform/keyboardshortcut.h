#pragma once

#include <QFlags>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>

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
constexpr int Slash = 44;
constexpr int Space = 49;
constexpr int Keypad3 = 85;
constexpr int Keypad4 = 86;
constexpr int Keypad5 = 87;
constexpr int F5 = 96;
constexpr int DownArrow = 125;
constexpr int UpArrow = 126;
}

// One key of the stored form: its virtual key code, the X keysym it is grabbed as, and the name
// the user reads (null for keys that have none).
struct KeyCodeRow {
    int keyCode;
    uint32_t keysym;
    const char *displayName;
};
// Every key the stored form can name, by key code: the one table of keys.
std::span<const KeyCodeRow> keyCodeTable();
// The row of a key code; null for a code outside the table.
const KeyCodeRow *keyCodeRow(int keyCode);
// The key code of an X keysym; -1 for a keysym outside the table.
int keyCodeForKeysym(uint32_t keysym);
// 1 for F1 up to 20 for F20; 0 for any other key.
int functionKeyNumber(int keyCode);

// X11's side of the stored form. The X modifier mask of a modifier set (Function counts as Super).
uint16_t x11Modifiers(KeyboardShortcut::Modifiers modifiers);
// The modifier set of an X modifier state: Super = Command, Alt = Option; locks are ignored.
KeyboardShortcut::Modifiers modifiersFromX11(uint16_t state);
// A key with these keysyms (its row of the keyboard mapping, in column order) in this state.
std::optional<KeyboardShortcut> shortcutForX11Keysyms(const QList<uint32_t> &keysyms, uint16_t state);
