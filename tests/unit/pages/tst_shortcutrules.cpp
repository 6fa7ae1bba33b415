// Which recorded shortcuts may become the dictation shortcut, and what the user reads when one
// may not: one table, the desktop's own rows included.
#include "pages/shortcutrules.h"

#include <QTest>

using K = KeyboardShortcut;
using Mods = KeyboardShortcut::Modifiers;

namespace
{
// Key codes are passed to KeyboardShortcut as plain ints under the names the rows use, so a wrong
// number here would test a different key than its row's name says.
constexpr int space = 49, up = 126, down = 125, left = 123, right = 124;
constexpr int keypad3 = 85, keypad4 = 86, keypad5 = 87, row3 = 20;
constexpr int a = 0, c = 8, v = 9, x = 7, z = 6, y = 16, s = 1, o = 31, n = 45, w = 13, q = 12, k = 40;
constexpr int f1 = 122, f5 = 96, f12 = 111, f13 = 105;

// Warnings and suggestions are compared exactly, so any change to the wording in the rules must be
// made here too; each refusal pairs its warning with one of three suggestions: noModifierTry for a
// missing modifier, reservedTry for desktop keys, conflictTry for clashes.
const QString noModifier = u"Shortcuts must include a modifier key (Super, Ctrl, Alt) or use a Function key"_qs;
const QString noModifierTry = u"Try Super+F5, Ctrl+Space, Alt+F1, or Super+Alt+V"_qs;
const QString reservedTry = u"Try: Hold Alt, press / | Hold Alt, press F2"_qs;
const QString conflictTry = u"Choose a different combination or disable conflicting app shortcuts"_qs;
const QString superSpace = u"Super+Space is reserved by the desktop"_qs;
const QString ctrlArrows = u"Ctrl+Up/Down Arrow are reserved by the desktop"_qs;
const QString screenshot = u"Super+Shift+keypad 3/4/5 are reserved by the desktop"_qs;
const QString altSpace = u"Alt+Space commonly conflicts with launchers and window menus"_qs;
}

class TestShortcutRules : public QObject
{
    Q_OBJECT

    static void accepted(const char *name, int key, Mods mods)
    {
        // An accepted row carries an empty warning, which rules() reads as "no issue expected";
        // the suggestion is left empty only to fill the column.
        QTest::newRow(name) << key << mods << QString() << QString();
    }
    static void refused(const char *name, int key, Mods mods, const QString &warning, const QString &suggestion)
    {
        QTest::newRow(name) << key << mods << warning << suggestion;
    }

private Q_SLOTS:
    void rules_data()
    {
        // The column order must match the order in which accepted() and refused() stream their
        // values.
        QTest::addColumn<int>("key");
        QTest::addColumn<Mods>("modifiers");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("suggestion");

        // Function counts as a modifier on its own, even with Space or a letter, and with Control
        // it also lifts the standard-letter conflict that refuses plain Control+C further down.
        accepted("fn+F5, the default", f5, K::Function);
        accepted("fn+Space", space, K::Function);
        accepted("fn+A", a, K::Function);
        accepted("fn with a standard letter", c, K::Function | K::Control);
        accepted("F5 alone", f5, {});
        accepted("Shift+F5", f5, K::Shift);
        accepted("Command+F12", f12, K::Command);
        refused("F13 is no function key", f13, {}, noModifier, noModifierTry);
        refused("A alone", a, {}, noModifier, noModifierTry);
        // Shift does not count as a modifier: Shift+A is refused like A alone, yet Shift+F5 passes
        // because F5 needs none.
        refused("Shift alone is no modifier", a, K::Shift, noModifier, noModifierTry);

        // Messages spell the Command modifier as Super and Control as Ctrl.
        refused("Command+Space", space, K::Command, superSpace, reservedTry);
        refused("Command+Shift+Space", space, K::Command | K::Shift, superSpace, reservedTry);
        // This row also matches the Option+Space conflict, yet it expects superSpace, so the
        // reserved-by-desktop check must run before the conflict check.
        refused("Command+Option+Space is reserved before it conflicts", space, K::Command | K::Option, superSpace,
            reservedTry);
        // Only Up and Down are reserved with Control, and adding Option does not lift it; Left and
        // Right pass.
        refused("Control+Up", up, K::Control, ctrlArrows, reservedTry);
        refused("Control+Option+Down", down, K::Control | K::Option, ctrlArrows, reservedTry);
        accepted("Control+Left", left, K::Control);
        accepted("Control+Right", right, K::Control);
        // The screenshot rule needs both a keypad digit and Shift: number-row 3 with the same
        // modifiers, and keypad 3 without Shift, are accepted.
        refused("Command+Shift+keypad 3", keypad3, K::Command | K::Shift, screenshot, reservedTry);
        refused("Command+Shift+keypad 4", keypad4, K::Command | K::Shift, screenshot, reservedTry);
        refused("Command+Option+Shift+keypad 5", keypad5, K::Command | K::Shift | K::Option, screenshot, reservedTry);
        accepted("Command+Shift+number-row 3", row3, K::Command | K::Shift);
        accepted("Command+keypad 3 without Shift", keypad3, K::Command);

        // Option+Space stays a conflict when Control is added, but Control+Space alone passes.
        refused("Option+Space", space, K::Option, altSpace, conflictTry);
        refused("Control+Option+Space", space, K::Control | K::Option, altSpace, conflictTry);
        accepted("Control+Space", space, K::Control);

        // Each letter yields two refused rows, one with Command and one with Control, for 20 rows
        // from 10 entries.
        const std::pair<int, const char *> letters[] = { { c, "C" }, { v, "V" }, { x, "X" }, { z, "Z" }, { y, "Y" },
            { s, "S" }, { o, "O" }, { n, "N" }, { w, "W" }, { q, "Q" } };
        for (const auto &[key, letter] : letters) {
            const QString l = QString::fromLatin1(letter);
            refused(qPrintable(u"Command+"_qs + l), key, K::Command,
                u"Super+"_qs + l + u" is a standard shortcut in applications"_qs, conflictTry);
            refused(qPrintable(u"Control+"_qs + l + u", copy and friends on this desktop"_qs), key, K::Control,
                u"Ctrl+"_qs + l + u" is a standard shortcut in applications"_qs, conflictTry);
        }
        // K is not in the list, and adding a second modifier such as Option, Shift or Control to a
        // listed letter lifts the conflict.
        accepted("Command+K is no standard letter", k, K::Command);
        accepted("Control+K is no standard letter", k, K::Control);
        accepted("Command+Option+V", v, K::Command | K::Option);
        accepted("Command+Shift+S", s, K::Command | K::Shift);
        accepted("Command+Control+Q", q, K::Command | K::Control);
        accepted("Control+Shift+C", c, K::Control | K::Shift);
        accepted("Control+Option+V", v, K::Control | K::Option);

        // What the suggestions offer must pass.
        accepted("suggested Option+F1", f1, K::Option);
        // The keys here are given by code, with the row name saying which one is meant; they are
        // the Alt+/ and Alt+F2 that reservedTry offers, and F1 is the Alt+F1 from noModifierTry.
        accepted("suggested Option+slash", 44, K::Option);
        accepted("suggested Option+F2", 120, K::Option);
    }
    // validateShortcut returns something testable as a bool: empty means accepted, otherwise it
    // carries the warning and suggestion shown to the user.
    void rules()
    {
        QFETCH(int, key);
        QFETCH(Mods, modifiers);
        QFETCH(QString, warning);
        QFETCH(QString, suggestion);
        const auto issue = validateShortcut(KeyboardShortcut { key, modifiers });
        if (warning.isEmpty()) {
            // If an issue appears where none was expected, its warning becomes the failure
            // message.
            QVERIFY2(!issue, qPrintable(issue ? issue->warning : QString()));
        } else {
            QVERIFY(issue);
            QCOMPARE(issue->warning, warning);
            QCOMPARE(issue->suggestion, suggestion);
        }
    }

    // A cleared recorder passes std::nullopt, and no shortcut at all is never an issue.
    void clearedRecorderIsAcceptable()
    {
        QVERIFY(!validateShortcut(std::nullopt));
    }
};

// The rules need no widgets, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestShortcutRules)
#include "tst_shortcutrules.moc"
