/*
 * Supplies the default dictation shortcut and builds the text shown for a shortcut: modifier names
 * in a fixed order, then the key's display name, joined by " + ".
 */
#include "shortcutname.h"

#include <QStringList>

const ShortcutName &startVoiceRecording()
{
    // Built once, on the first call, and returned by reference for the life of the process.
    static const ShortcutName name { u"startVoiceRecording"_qs,
        KeyboardShortcut { KeyCode::F5, KeyboardShortcut::Function } };
    return name;
}

QString keyDisplayName(int keyCode)
{
    if (keyCode == KeyboardShortcut::noKey) {
        return {};
    }
    const KeyCodeRow *row = keyCodeRow(keyCode);
    // A key with no table row, or a row without a name, shows as "+".
    return row && row->displayName ? QString::fromLatin1(row->displayName) : u"+"_qs;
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
    for (const auto &[modifiers, name] : order) {
        // testAnyFlags matches either of the paired flags, so Command, fn or both together give
        // one "Super".
        if (shortcut.modifiers.testAnyFlags(modifiers)) {
            parts << QString::fromLatin1(name);
        }
    }
    const QString key = keyDisplayName(shortcut.keyCode);
    if (!key.isEmpty()) {
        parts << key;
    }
    return parts.join(u" + "_qs);
}
