/*
 * Converts shortcuts between their stored form (virtual key codes) and X11 keysyms and modifier
 * masks. One constant table of rows, each a key code, a keysym and an optional display name,
 * drives every lookup. keyCodeRow scans the table, keyCodeForKeysym builds a hash from it on first
 * use, and functionKeyNumber reads a row's keysym range. The modifier converters map between
 * KeyboardShortcut flags and X modifier bits. shortcutForX11Keysyms combines both to turn a key's
 * keysym columns and its event state into a shortcut.
 */
#include "keyboardshortcut.h"

#include <QHash>
#include <xcb/xproto.h>

namespace
{
// X keysyms outside Latin-1 (X11/keysymdef.h).
constexpr uint32_t xkF1 = 0xffbe;
// F1 to F20 are consecutive keysyms: 0xffbe + 19 = 0xffd1. functionKey and functionKeyNumber both
// depend on that contiguity.
constexpr uint32_t xkF20 = 0xffd1;

// For example, functionKey(5) is 0xffbe + 4 = 0xffc2. n is meant to be 1..20; any other n lands
// outside the function-key range.
constexpr uint32_t functionKey(int n)
{
    return xkF1 + uint32_t(n - 1);
}

// ANSI layout, by key code. Printable keys are grabbed as their Latin-1 keysym; the Mac "Delete"
// key is BackSpace and "Forward Delete" is Delete.
constexpr KeyCodeRow rows[] = {
    { 0, 'a', "A" },
    { 1, 's', "S" },
    { 2, 'd', "D" },
    { 3, 'f', "F" },
    { 4, 'h', "H" },
    { 5, 'g', "G" },
    { 6, 'z', "Z" },
    { 7, 'x', "X" },
    { 8, 'c', "C" },
    { 9, 'v', "V" },
    { 11, 'b', "B" },
    { 12, 'q', "Q" },
    { 13, 'w', "W" },
    { 14, 'e', "E" },
    { 15, 'r', "R" },
    { 16, 'y', "Y" },
    { 17, 't', "T" },
    { 18, '1', "1" },
    { 19, '2', "2" },
    { 20, '3', "3" },
    { 21, '4', "4" },
    { 22, '6', "6" },
    { 23, '5', "5" },
    { 24, '=', "=" },
    { 25, '9', "9" },
    { 26, '7', "7" },
    { 27, '-', "-" },
    { 28, '8', "8" },
    { 29, '0', "0" },
    { 30, ']', "]" },
    { 31, 'o', "O" },
    { 32, 'u', "U" },
    { 33, '[', "[" },
    { 34, 'i', "I" },
    { 35, 'p', "P" },
    { 36, 0xff0d, "Return" },
    { 37, 'l', "L" },
    { 38, 'j', "J" },
    { 39, '\'', "'" },
    { 40, 'k', "K" },
    { 41, ';', ";" },
    { 42, '\\', "\\" },
    { 43, ',', "," },
    { KeyCode::Slash, '/', "/" },
    { 45, 'n', "N" },
    { 46, 'm', "M" },
    { 47, '.', "." },
    { 48, 0xff09, "Tab" },
    { KeyCode::Space, ' ', "Space" },
    { 50, '`', nullptr },
    { 51, 0xff08, "Backspace" },
    { 53, 0xff1b, "Escape" },
    { 64, functionKey(17), nullptr },
    // keypad
    { 65, 0xffae, nullptr },
    { 67, 0xffaa, nullptr },
    { 69, 0xffab, nullptr },
    { 75, 0xffaf, nullptr },
    { 76, 0xff8d, nullptr },
    { 78, 0xffad, nullptr },
    { 79, functionKey(18), nullptr },
    { 80, functionKey(19), nullptr },
    { 81, 0xffbd, nullptr },
    { 82, 0xffb0, nullptr },
    { 83, 0xffb1, nullptr },
    { 84, 0xffb2, nullptr },
    { KeyCode::Keypad3, 0xffb3, nullptr },
    { KeyCode::Keypad4, 0xffb4, nullptr },
    { KeyCode::Keypad5, 0xffb5, nullptr },
    { 88, 0xffb6, nullptr },
    { 89, 0xffb7, nullptr },
    { 90, functionKey(20), nullptr },
    { 91, 0xffb8, nullptr },
    { 92, 0xffb9, nullptr },
    // function keys and the editing block
    { KeyCode::F5, functionKey(5), "F5" },
    { 97, functionKey(6), "F6" },
    { 98, functionKey(7), "F7" },
    { 99, functionKey(3), "F3" },
    { 100, functionKey(8), "F8" },
    { 101, functionKey(9), "F9" },
    { 103, functionKey(11), "F11" },
    { 105, functionKey(13), nullptr },
    { 106, functionKey(16), nullptr },
    { 107, functionKey(14), nullptr },
    { 109, functionKey(10), "F10" },
    { 111, functionKey(12), "F12" },
    { 113, functionKey(15), nullptr },
    { 114, 0xff6a, nullptr },
    { 115, 0xff50, "Home" },
    { 116, 0xff55, "Page Up" },
    { 117, 0xffff, nullptr },
    { 118, functionKey(4), "F4" },
    { 119, 0xff57, "End" },
    { 120, functionKey(2), "F2" },
    { 121, 0xff56, "Page Down" },
    { 122, functionKey(1), "F1" },
    { 123, 0xff51, "Left Arrow" },
    { 124, 0xff53, "Right Arrow" },
    { KeyCode::DownArrow, 0xff54, "Down Arrow" },
    { KeyCode::UpArrow, 0xff52, "Up Arrow" },
};
}

// The span views the static array, so it stays valid for the whole run of the program.
std::span<const KeyCodeRow> keyCodeTable()
{
    return rows;
}

const KeyCodeRow *keyCodeRow(int keyCode)
{
    // This is a linear scan in table order. Codes the table skips, such as 10 or 52, give null.
    for (const KeyCodeRow &row : rows) {
        if (row.keyCode == keyCode) {
            return &row;
        }
    }
    return nullptr;
}

int keyCodeForKeysym(uint32_t keysym)
{
    // The table is built once, on the first call, by a function-local static initializer. If two
    // rows ever share a keysym, only the first is inserted, so that keysym maps to the earlier key
    // code.
    static const QHash<uint32_t, int> codes = [] {
        QHash<uint32_t, int> table;
        for (const KeyCodeRow &row : rows) {
            if (!table.contains(row.keysym)) {
                table.insert(row.keysym, row.keyCode);
            }
        }
        return table;
    }();
    // An unknown keysym gives -1, which equals KeyboardShortcut::noKey.
    return codes.value(keysym, -1);
}

int functionKeyNumber(int keyCode)
{
    const KeyCodeRow *row = keyCodeRow(keyCode);
    // For example, key code 96 has keysym 0xffc2, so 0xffc2 - 0xffbe + 1 = 5. Key code 64 gives 17
    // even though it has no display name. Return (0xff0d) lies below the range and gives 0, as
    // does an unknown code.
    return row && row->keysym >= xkF1 && row->keysym <= xkF20 ? int(row->keysym - xkF1) + 1 : 0;
}

uint16_t x11Modifiers(KeyboardShortcut::Modifiers modifiers)
{
    uint16_t mask = 0;
    // X has no fn modifier, and a grab of plain F5 would take reload from every browser and
    // editor while Tavlen runs: fn is grabbed as Super, like Command.
    if (modifiers.testAnyFlags(KeyboardShortcut::Command | KeyboardShortcut::Function)) {
        // Command and Function both set Mod4. A Function shortcut therefore grabs the same mask as
        // its Command twin, and modifiersFromX11 reads it back as Command.
        mask |= XCB_MOD_MASK_4;
    }
    if (modifiers.testFlag(KeyboardShortcut::Option)) {
        mask |= XCB_MOD_MASK_1;
    }
    if (modifiers.testFlag(KeyboardShortcut::Control)) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (modifiers.testFlag(KeyboardShortcut::Shift)) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    return mask;
}

KeyboardShortcut::Modifiers modifiersFromX11(uint16_t state)
{
    KeyboardShortcut::Modifiers modifiers;
    // Only these four bits are read; every other bit of the state, lock bits included, is dropped.
    // Function is never set here.
    modifiers.setFlag(KeyboardShortcut::Command, state & XCB_MOD_MASK_4);
    modifiers.setFlag(KeyboardShortcut::Option, state & XCB_MOD_MASK_1);
    modifiers.setFlag(KeyboardShortcut::Control, state & XCB_MOD_MASK_CONTROL);
    modifiers.setFlag(KeyboardShortcut::Shift, state & XCB_MOD_MASK_SHIFT);
    return modifiers;
}

std::optional<KeyboardShortcut> shortcutForX11Keysyms(const QList<uint32_t> &keysyms, uint16_t state)
{
    // The first column the table knows wins: "v" before "V", keypad 3 after KP_Next.
    for (const uint32_t keysym : keysyms) {
        // A column whose keysym the table lacks is skipped. The keypad 3 key thus resolves through
        // its later column 0xffb3 to key code 85, with the state's modifiers.
        if (const int code = keyCodeForKeysym(keysym); code >= 0) {
            return KeyboardShortcut { code, modifiersFromX11(state) };
        }
    }
    return std::nullopt; // a modifier key on its own, or a key without a stored form
}
