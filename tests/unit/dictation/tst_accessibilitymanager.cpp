// AccessibilityManager against fakes: the rule tables, the element probes, the direct write's
// selection and caret rules, the paste sequence and the trust poll.
#include "core/browserbundles.h"
#include "dictation/insertion/accessibilitymanager.h"
#include "fakes/fakeaccessibilityservice.h"
#include "fakes/fakeclipboardservice.h"
#include "fakes/fakefrontmostapplicationservice.h"
#include "fakes/fakesynthetickeyboard.h"
#include "platform/linux/applicationidentity.h"
#include "platform/textoffsets.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using Outcome = AccessibilityManager::InsertionOutcome;
using WriteResult = AccessibilityManager::WriteResult;
using Lookup = FocusedElementRequest::Lookup;
Q_DECLARE_METATYPE(Lookup)
// Where a busy program stops answering a press's focus check.
enum class Stall {
    none,
    search, // before its focused element is found
    roleRead, // once found, its role read goes unanswered
    onceFound, // once found, before its first read, until long after the deadline
};
Q_DECLARE_METATYPE(Stall)

namespace
{
constexpr qint64 targetPid = 4242;

RunningApplication editor(const QString &bundle = u"org.example.Editor"_qs, const QString &name = u"Editor"_qs)
{
    return RunningApplication { bundle, targetPid, name, 0x400001 };
}
}

class TestAccessibilityManager : public QObject
{
    Q_OBJECT

public:
    // What a paste waits for when the quit comes.
    enum class QuitDuring {
        request,
        heldKeys,
        requestAfterACopy,
        requestAfterATakeover,
        nextPaste,
        quietPeriod,
        quietPeriodAfterATakeover
    };
    Q_ENUM(QuitDuring)

private:
    FakeFrontmostApplicationService m_frontmost;
    FakeAccessibilityService m_accessibility;
    FakeSyntheticKeyboard m_keyboard;
    FakeClipboardService m_clipboard;
    FakeClipboardService m_primarySelection;

    std::unique_ptr<AccessibilityManager> trustedManager()
    {
        m_accessibility.trusted = true;
        auto manager = std::make_unique<AccessibilityManager>(
            &m_frontmost, &m_accessibility, &m_keyboard, &m_clipboard, &m_primarySelection);
        [&] {
            QTRY_VERIFY(manager->isAuthorized());
        }();
        return manager;
    }

private Q_SLOTS:
    void init()
    {
        m_frontmost.frontmost = editor();
        m_frontmost.activationSucceeds = true;
        m_frontmost.activations.clear();
        m_accessibility.trusted = false;
        m_accessibility.requestGrantsTrust = false;
        m_accessibility.trustChecks = 0;
        m_accessibility.trustRequests = 0;
        m_accessibility.elements.clear();
        m_accessibility.answersNever = false;
        m_accessibility.stallsOnceFound = false;
        m_accessibility.trustAnswersLate = false;
        m_accessibility.focusBackAfter = 0;
        m_accessibility.lookupWithoutElement = Lookup::noFocus;
        m_accessibility.toolkits.clear();
        m_accessibility.focusQueries = 0;
        m_accessibility.answerDelay = std::chrono::milliseconds(0);
        m_accessibility.ownDelayAfterNoFocus = std::chrono::milliseconds(0);
        m_accessibility.lateQueries = 0;
        m_keyboard.available = true;
        m_keyboard.keysHeld = false;
        m_keyboard.pasteKeystrokes = 0;
        m_keyboard.lastPasteKeys.reset();
        m_keyboard.onPaste = nullptr;
        m_primarySelection.content = u"selected before"_qs;
        m_primarySelection.ownedByUs = false;
        m_primarySelection.target = FakeClipboardService::Target::ReadsAtOnce;
        m_primarySelection.restores = 0;
        m_clipboard.content = u"before"_qs;
        m_clipboard.ownedByUs = false;
        m_clipboard.setTextSucceeds = true;
        m_clipboard.otherFormats.clear();
        m_clipboard.readable = true;
        m_clipboard.unansweredReads = 0;
        m_clipboard.target = FakeClipboardService::Target::ReadsAtOnce;
        m_clipboard.watchedWindows.clear();
        m_clipboard.pasteWindows.clear();
        m_clipboard.pasteOpen = false;
        m_clipboard.takenOver = false;
        m_clipboard.restores = 0;
    }

    void isBrowserBundle_data()
    {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<bool>("browser");
        for (const QString &bundle : browserBundleIdentifiers) {
            QTest::newRow(qPrintable(bundle)) << bundle << true;
        }
        QTest::newRow("containing safari is not a browser") << u"com.example.safari.helper"_qs << false;
        QTest::newRow("case matters") << u"com.google.chrome"_qs << false;
        QTest::newRow("prefix only") << u"com.google.Chrome.canary"_qs << false;
        QTest::newRow("empty") << QString() << false;
    }
    void isBrowserBundle()
    {
        QFETCH(QString, bundle);
        QFETCH(bool, browser);
        QCOMPARE(AccessibilityManager::isBrowserBundle(bundle), browser);
    }

    void isPasteOnlyApp_data()
    {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("pasteOnly");
        for (const QString &bundle : AccessibilityManager::pasteOnlyBundleIdentifiers) {
            QTest::newRow(qPrintable(bundle)) << bundle << QString() << true;
        }
        QTest::newRow("bundle contains electron") << u"com.example.electron.app"_qs << u"App"_qs << true;
        QTest::newRow("bundle contains webkit") << u"org.webkit.MiniBrowser"_qs << u"Mini"_qs << true;
        QTest::newRow("name contains Electron, any case") << u"org.example.app"_qs << u"My ELECTRON App"_qs << true;
        QTest::newRow("bundle contains todesktop") << u"com.todesktop.other"_qs << QString() << true;
        QTest::newRow("bundle contains chromium") << u"org.chromium.Helper"_qs << QString() << true;
        QTest::newRow("bundle contains firefox") << u"org.mozilla.firefox.nightly"_qs << QString() << true;
        QTest::newRow("bundle contains safari") << u"com.apple.safari.beta"_qs << QString() << true;
        QTest::newRow("Safari with capital S is not a substring hit") << u"com.apple.Safari"_qs << QString() << false;
        QTest::newRow("bundle Electron upper case is case-sensitive") << u"com.Electron.app"_qs << QString() << false;
        QTest::newRow("plain application") << u"org.gnome.gedit"_qs << u"Text Editor"_qs << false;
        QTest::newRow("nothing known") << QString() << QString() << false;
    }
    void isPasteOnlyApp()
    {
        QFETCH(QString, bundle);
        QFETCH(QString, name);
        QFETCH(bool, pasteOnly);
        QCOMPARE(AccessibilityManager::isPasteOnlyApp(bundle, name), pasteOnly);
    }

    void identityMapping_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("bundle");
        QTest::newRow("firefox class") << u"firefox"_qs << u"org.mozilla.firefox"_qs;
        QTest::newRow("old Firefox class") << u"Firefox"_qs << u"org.mozilla.firefox"_qs;
        QTest::newRow("Debian ESR") << u"firefox-esr"_qs << u"org.mozilla.firefox"_qs;
        QTest::newRow("Chrome") << u"Google-chrome"_qs << u"com.google.Chrome"_qs;
        QTest::newRow("Chromium") << u"Chromium"_qs << u"org.chromium.Chromium"_qs;
        QTest::newRow("VS Code") << u"Code"_qs << u"com.microsoft.VSCode"_qs;
        QTest::newRow("Slack") << u"Slack"_qs << u"com.tinyspeck.slackmacgap"_qs;
        QTest::newRow("Edge") << u"Microsoft-edge"_qs << u"com.microsoft.edgemac"_qs;
        QTest::newRow("Brave") << u"Brave-browser"_qs << u"com.brave.Browser"_qs;
        QTest::newRow("Cursor") << u"Cursor"_qs << u"com.todesktop.230313mzl4w4u92"_qs;
        QTest::newRow("unknown passes through unchanged") << u"org.gnome.TextEditor"_qs << u"org.gnome.TextEditor"_qs;
        QTest::newRow("unknown keeps its case") << u"Gtk_entry.py"_qs << u"Gtk_entry.py"_qs;
        QTest::newRow("empty") << QString() << QString();
    }
    void identityMapping()
    {
        QFETCH(QString, identity);
        QFETCH(QString, bundle);
        QCOMPARE(ApplicationIdentity::bundleIdentifier(identity), bundle);
    }

    void mappedIdentitiesFollowTheRules()
    {
        QVERIFY(AccessibilityManager::isBrowserBundle(ApplicationIdentity::bundleIdentifier(u"firefox"_qs)));
        QVERIFY(AccessibilityManager::isBrowserBundle(ApplicationIdentity::bundleIdentifier(u"Chromium"_qs)));
        QVERIFY(AccessibilityManager::isPasteOnlyApp(ApplicationIdentity::bundleIdentifier(u"Code"_qs), u"Code"_qs));
        QVERIFY(AccessibilityManager::isPasteOnlyApp(ApplicationIdentity::bundleIdentifier(u"Slack"_qs), u"Slack"_qs));
    }

    void textOffsets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("codePoints");
        QTest::addColumn<qint64>("utf16");
        QTest::newRow("ASCII") << u"abc"_qs << qint64(2) << qint64(2);
        QTest::newRow("after an emoji") << u"a😀b"_qs << qint64(2) << qint64(3);
        QTest::newRow("end after two emoji") << u"😀😀"_qs << qint64(2) << qint64(4);
        QTest::newRow("beyond the end clamps") << u"a😀"_qs << qint64(9) << qint64(3);
        QTest::newRow("start") << u"😀"_qs << qint64(0) << qint64(0);
    }
    void textOffsets()
    {
        QFETCH(QString, text);
        QFETCH(qint64, codePoints);
        QFETCH(qint64, utf16);
        QCOMPARE(TextOffsets::codePointsToUtf16(text, codePoints), utf16);
        if (codePoints <= text.size()) {
            QCOMPARE(TextOffsets::utf16ToCodePoints(text, utf16), codePoints);
        }
    }

    void isEditableTextElement_data()
    {
        QTest::addColumn<std::optional<QString>>("role");
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<std::optional<QString>>("selectedText");
        QTest::addColumn<std::optional<TextRange>>("range");
        QTest::addColumn<std::optional<bool>>("editable");
        QTest::addColumn<QString>("unanswered"); // the read that goes unanswered: "role", "range" or none
        QTest::addColumn<std::optional<bool>>("result"); // none: no answer
        const std::optional<QString> none;
        const std::optional<TextRange> noRange;
        const std::optional<bool> yes(true);
        const std::optional<bool> no(false);
        const std::optional<bool> noAnswer;
        for (const QString &role : AccessibilityManager::textInputRoles) {
            QTest::newRow(qPrintable(role)) << std::optional(role) << none << none << noRange << no << QString() << yes;
        }
        QTest::newRow("empty value counts")
            << std::optional(u"AXGroup"_qs) << std::optional(QString()) << none << noRange << no << QString() << yes;
        QTest::newRow("selected text readable")
            << none << none << std::optional(u"x"_qs) << noRange << noAnswer << QString() << yes;
        QTest::newRow("range readable") << none << none << none << std::optional(TextRange { 0, 0 }) << noAnswer
                                        << QString() << yes;
        QTest::newRow("editable flag true")
            << std::optional(u"AXGroup"_qs) << none << none << noRange << yes << QString() << yes;
        QTest::newRow("editable flag false")
            << std::optional(u"AXButton"_qs) << none << none << noRange << no << QString() << no;
        QTest::newRow("nothing readable") << none << none << none << noRange << noAnswer << QString() << no;
        // A busy program's unanswered read is no "not a text field".
        QTest::newRow("busy: the role goes unanswered")
            << std::optional(u"AXButton"_qs) << none << none << noRange << no << u"role"_qs << noAnswer;
        QTest::newRow("busy: the range goes unanswered")
            << std::optional(u"AXButton"_qs) << none << none << noRange << no << u"range"_qs << noAnswer;
    }
    void isEditableTextElement()
    {
        QFETCH(std::optional<QString>, role);
        QFETCH(std::optional<QString>, value);
        QFETCH(std::optional<QString>, selectedText);
        QFETCH(std::optional<TextRange>, range);
        QFETCH(std::optional<bool>, editable);
        QFETCH(QString, unanswered);
        QFETCH(std::optional<bool>, result);
        FakeAccessibleElement element;
        element.roleValue = role;
        element.text = value;
        element.selectedTextValue = selectedText;
        element.range = range;
        element.editable = editable;
        element.unansweredRoleReads = unanswered == u"role" ? 1 : 0;
        element.unansweredRangeReads = unanswered == u"range" ? 1 : 0;
        QCOMPARE(AccessibilityManager::isEditableTextElement(element), result);
    }

    void insertViaAccessibility_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<std::optional<TextRange>>("range");
        QTest::addColumn<bool>("selectedTextSettable");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<TextRange>("caret");
        using R = std::optional<TextRange>;
        QTest::newRow("selection replaced, caret after the text")
            << std::optional(u"hello world"_qs) << R(TextRange { 6, 5 }) << true << u"there"_qs << u"hello there"_qs
            << TextRange { 11, 0 };
        QTest::newRow("selection rebuilt through the value when not settable")
            << std::optional(u"hello world"_qs) << R(TextRange { 6, 5 }) << false << u"there"_qs << u"hello there"_qs
            << TextRange { 11, 0 };
        QTest::newRow("caret in the middle")
            << std::optional(u"ac"_qs) << R(TextRange { 1, 0 }) << false << u"b"_qs << u"abc"_qs << TextRange { 2, 0 };
        QTest::newRow("range beyond the end appends") << std::optional(u"abc"_qs) << R(TextRange { 10, 4 }) << false
                                                      << u"d"_qs << u"abcd"_qs << TextRange { 4, 0 };
        QTest::newRow("length beyond the end is clamped") << std::optional(u"abcdef"_qs) << R(TextRange { 4, 99 })
                                                          << false << u"X"_qs << u"abcdX"_qs << TextRange { 5, 0 };
        QTest::newRow("negative location clamps to the start") << std::optional(u"abc"_qs) << R(TextRange { -3, 1 })
                                                               << false << u"X"_qs << u"Xbc"_qs << TextRange { 1, 0 };
        QTest::newRow("no range appends")
            << std::optional(u"abc"_qs) << R() << false << u"d"_qs << u"abcd"_qs << TextRange { 4, 0 };
        QTest::newRow("emoji count two units for the caret")
            << std::optional(u"ab"_qs) << R(TextRange { 1, 0 }) << true << u"😀!"_qs << u"a😀!b"_qs << TextRange { 4, 0 };
    }
    void insertViaAccessibility()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(std::optional<TextRange>, range);
        QFETCH(bool, selectedTextSettable);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(TextRange, caret);
        auto manager = trustedManager();
        FakeAccessibleElement &element = m_accessibility.elements[targetPid];
        element.text = value;
        element.range = range;
        element.selectedTextSettable = selectedTextSettable;
        QVERIFY(QCoro::waitFor(manager->insertViaAccessibility(text, editor())));
        QCOMPARE(m_accessibility.elements[targetPid].text, std::optional(expected));
        QCOMPARE(m_accessibility.elements[targetPid].range, std::optional(caret));
    }

    // A write the application reports as failed but carries out must not be repeated.
    void refusedWriteThatLandedIsNotRepeated()
    {
        auto manager = trustedManager();
        FakeAccessibleElement &element = m_accessibility.elements[targetPid];
        element.text = u"ab"_qs;
        element.range = TextRange { 1, 0 };
        element.selectedTextSettable = true;
        element.selectedTextWriteSucceeds = false;
        element.refusedWriteLands = true;
        QCOMPARE(QCoro::waitFor(manager->insertText(u"X"_qs, editor())), Outcome::InsertedByAccessibility);
        QCOMPARE(m_accessibility.elements[targetPid].text, std::optional(u"aXb"_qs));
        QCOMPARE(m_accessibility.elements[targetPid].range, std::optional(TextRange { 2, 0 }));
        QCOMPARE(m_keyboard.pasteKeystrokes, 0);
    }

    // A refused write is judged by what the field holds: only the text in place at the insertion
    // point counts; a lone deletion is completed once; a field that cannot be checked is not
    // written again (and not pasted into, which could insert the text twice).
    void refusedWriteIsCheckedAgainstTheField_data()
    {
        QTest::addColumn<bool>("selectedTextSettable");
        QTest::addColumn<bool>("replaceLands"); // refused, but the whole replace happened
        QTest::addColumn<bool>("deletesOnly"); // refused, the selection deleted, nothing inserted
        QTest::addColumn<bool>("valueSettable");
        QTest::addColumn<bool>("valueLands"); // refused, but the value was set
        QTest::addColumn<bool>("unreadable"); // reads time out once a write was tried
        QTest::addColumn<WriteResult>("result");
        QTest::addColumn<QString>("field");
        QTest::newRow("refused replace that landed: written once")
            << true << true << false << true << false << false << WriteResult::Written << u"hello there"_qs;
        QTest::newRow("nothing landed: rebuilt through the value")
            << true << false << false << true << false << false << WriteResult::Written << u"hello there"_qs;
        QTest::newRow("deletion landed, insertion refused: completed")
            << true << false << true << true << false << false << WriteResult::Written << u"hello there"_qs;
        QTest::newRow("deletion landed, value refused: pasted at the caret")
            << true << false << true << false << false << false << WriteResult::NotWritten << u"hello "_qs;
        QTest::newRow("refused replace, field unreadable: not written again")
            << true << false << false << true << false << true << WriteResult::Uncertain << u"hello world"_qs;
        QTest::newRow("refused value that landed: written once")
            << false << false << false << false << true << false << WriteResult::Written << u"hello there"_qs;
        QTest::newRow("refused value, nothing landed: pasted")
            << false << false << false << false << false << false << WriteResult::NotWritten << u"hello world"_qs;
        QTest::newRow("refused value, field unreadable: not pasted")
            << false << false << false << false << true << true << WriteResult::Uncertain << u"hello there"_qs;
    }
    void refusedWriteIsCheckedAgainstTheField()
    {
        QFETCH(bool, selectedTextSettable);
        QFETCH(bool, replaceLands);
        QFETCH(bool, deletesOnly);
        QFETCH(bool, valueSettable);
        QFETCH(bool, valueLands);
        QFETCH(bool, unreadable);
        QFETCH(WriteResult, result);
        QFETCH(QString, field);
        FakeAccessibleElement element;
        element.text = u"hello world"_qs;
        element.range = TextRange { 6, 5 };
        element.selectedTextSettable = selectedTextSettable;
        element.selectedTextWriteSucceeds = false;
        element.refusedWriteLands = replaceLands;
        element.refusedWriteDeletesOnly = deletesOnly;
        element.valueSettable = valueSettable;
        element.refusedValueLands = valueLands;
        element.unreadableAfterWrite = unreadable;
        QCOMPARE(AccessibilityManager::writeIntoElement(element, u"there"_qs), result);
        QCOMPARE(element.text, std::optional(field));
        // Never a second write over one that may have landed.
        QVERIFY(element.writes <= 2);
        if (result == WriteResult::Written) {
            QCOMPARE(element.range, std::optional(TextRange { 11, 0 }));
        }
    }

    // A range that did not come (the application busy for a moment) is read again; one that never
    // comes leaves the words to the paste, which puts them at the caret. Taken for a field without
    // a caret, the words were appended and reported written.
    void unansweredRangeIsNeverAppended_data()
    {
        QTest::addColumn<bool>("selectedTextSettable");
        QTest::addColumn<int>("unansweredReads");
        QTest::addColumn<WriteResult>("result");
        QTest::addColumn<QString>("field");
        QTest::newRow("range unreadable, value readable: read again, written at the caret")
            << false << 1 << WriteResult::Written << u"abc"_qs;
        QTest::newRow("range unreadable, selected text settable: read again, written at the caret")
            << true << 1 << WriteResult::Written << u"abc"_qs;
        QTest::newRow("range unreadable twice, value readable: pasted, nothing written")
            << false << 2 << WriteResult::NotWritten << u"ac"_qs;
        QTest::newRow("range unreadable twice, selected text settable: pasted, nothing written")
            << true << 2 << WriteResult::NotWritten << u"ac"_qs;
    }
    void unansweredRangeIsNeverAppended()
    {
        QFETCH(bool, selectedTextSettable);
        QFETCH(int, unansweredReads);
        QFETCH(WriteResult, result);
        QFETCH(QString, field);
        FakeAccessibleElement element;
        element.text = u"ac"_qs;
        element.range = TextRange { 1, 0 };
        element.selectedTextSettable = selectedTextSettable;
        element.unansweredRangeReads = unansweredReads;
        QCOMPARE(AccessibilityManager::writeIntoElement(element, u"b"_qs), result);
        QCOMPARE(element.text, std::optional(field));
        if (result == WriteResult::Written) {
            QCOMPARE(element.range, std::optional(TextRange { 2, 0 }));
        } else {
            QCOMPARE(element.writes, 0);
        }
    }

    // The role decides whether the element is a terminal, whose screen must not be written. One
    // that did not come is read again, and pasted at the caret if it still does not come.
    void unansweredRoleIsNeverWritten_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("unansweredReads");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<PasteKeys>("keys");
        QTest::newRow("a field's role comes on the second read: written")
            << u"AXTextField"_qs << 1 << Outcome::InsertedByAccessibility << PasteKeys::ControlV;
        QTest::newRow("a field's role never comes: pasted, nothing written")
            << u"AXTextField"_qs << 2 << Outcome::Pasted << PasteKeys::ControlV;
        QTest::newRow("a terminal's role comes on the second read: pasted with its keys")
            << u"terminal"_qs << 1 << Outcome::Pasted << PasteKeys::ControlShiftV;
    }
    void unansweredRoleIsNeverWritten()
    {
        QFETCH(QString, role);
        QFETCH(int, unansweredReads);
        QFETCH(Outcome, outcome);
        QFETCH(PasteKeys, keys);
        auto manager = trustedManager();
        FakeAccessibleElement &element = m_accessibility.elements[targetPid];
        element.roleValue = role;
        element.text = u"ac"_qs;
        element.range = TextRange { 1, 0 };
        element.selectedTextSettable = true;
        element.unansweredRoleReads = unansweredReads;
        const RunningApplication target = editor(u"org.example.Console"_qs, u"Console"_qs);
        QCOMPARE(QCoro::waitFor(manager->insertText(u"b"_qs, target)), outcome);
        if (outcome == Outcome::Pasted) {
            QCOMPARE(m_accessibility.elements[targetPid].writes, 0);
            QCOMPARE(m_keyboard.lastPasteKeys, std::optional(keys));
        } else {
            QCOMPARE(m_accessibility.elements[targetPid].text, std::optional(u"abc"_qs));
            QCOMPARE(m_keyboard.pasteKeystrokes, 0);
        }
    }

    // What the insertion does with each answer: a write that may have landed is neither pasted
    // over nor lost; it waits on the clipboard.
    void uncertainWriteLeavesTheTextOnTheClipboard()
    {
        auto manager = trustedManager();
        FakeAccessibleElement &element = m_accessibility.elements[targetPid];
        element.text = u"hello world"_qs;
        element.range = TextRange { 6, 5 };
        element.selectedTextSettable = true;
        element.selectedTextWriteSucceeds = false;
        element.unreadableAfterWrite = true;
        QCOMPARE(QCoro::waitFor(manager->insertText(u"there"_qs, editor())), Outcome::NotInserted);
        QCOMPARE(m_keyboard.pasteKeystrokes, 0);
        QCOMPARE(m_clipboard.content, std::optional(u"there"_qs));
    }

    void emptyTextWritesNothing()
    {
        auto manager = trustedManager();
        m_accessibility.elements[targetPid].text = u"keep"_qs;
        QVERIFY(QCoro::waitFor(manager->insertViaAccessibility(QString(), editor())));
        QCOMPARE(m_accessibility.elements[targetPid].writes, 0);
    }

    // An unreadable value must not be rebuilt from nothing (that wipes the field): paste instead.
    void unreadableValueIsPastedNotWiped()
    {
        auto manager = trustedManager();
        FakeAccessibleElement &element = m_accessibility.elements[targetPid];
        element.roleValue = u"AXTextField"_qs;
        element.range = TextRange { 0, 0 };
        element.selectedTextSettable = false;
        element.text.reset();
        QVERIFY(!QCoro::waitFor(manager->insertViaAccessibility(u"dictated"_qs, editor())));
        QCOMPARE(m_accessibility.elements[targetPid].writes, 0);

        const Outcome outcome = QCoro::waitFor(manager->insertText(u"dictated"_qs, editor()));
        QCOMPARE(outcome, Outcome::Pasted);
        QCOMPARE(m_keyboard.pasteKeystrokes, 1);
        QCOMPARE(m_accessibility.elements[targetPid].writes, 0);
    }

    void insertTextChoosesTheMethod_data()
    {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hasElement");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("browser pastes even with an element")
            << u"org.mozilla.firefox"_qs << u"firefox"_qs << true << Outcome::Pasted;
        QTest::newRow("paste-only pastes") << u"com.microsoft.VSCode"_qs << u"Code"_qs << true << Outcome::Pasted;
        QTest::newRow("electron by name pastes") << u"org.example"_qs << u"Electron"_qs << true << Outcome::Pasted;
        QTest::newRow("other writes directly")
            << u"org.example.Editor"_qs << u"Editor"_qs << true << Outcome::InsertedByAccessibility;
        QTest::newRow("no focused element falls back to paste")
            << u"org.example.Editor"_qs << u"Editor"_qs << false << Outcome::Pasted;
    }
    void insertTextChoosesTheMethod()
    {
        QFETCH(QString, bundle);
        QFETCH(QString, name);
        QFETCH(bool, hasElement);
        QFETCH(Outcome, outcome);
        auto manager = trustedManager();
        if (hasElement) {
            FakeAccessibleElement &element = m_accessibility.elements[targetPid];
            element.text = QString();
            element.range = TextRange { 0, 0 };
            element.selectedTextSettable = true;
        }
        m_frontmost.frontmost = editor(bundle, name);
        QCOMPARE(QCoro::waitFor(manager->insertText(u"hi"_qs, editor(bundle, name))), outcome);
        QCOMPARE(m_keyboard.pasteKeystrokes, outcome == Outcome::Pasted ? 1 : 0);
    }

    // The program's focused element may be in another of its windows (a second document the user
    // clicked into while the text was processed): only the window the dictation began in is
    // written into directly. Any other is pasted into once brought back, or the text waits on
    // the clipboard.
    void onlyTheDictationsWindowIsWrittenInto_data()
    {
        QTest::addColumn<bool>("targetInFront");
        QTest::addColumn<bool>("activationSucceeds");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("its window in front: written directly, nothing activated")
            << true << true << Outcome::InsertedByAccessibility;
        QTest::newRow("another window of the program in front: pasted once the window is back")
            << false << true << Outcome::Pasted;
        QTest::newRow("another window in front, the window cannot come back: on the clipboard")
            << false << false << Outcome::LeftOnClipboard;
    }
    void onlyTheDictationsWindowIsWrittenInto()
    {
        QFETCH(bool, targetInFront);
        QFETCH(bool, activationSucceeds);
        QFETCH(Outcome, outcome);
        auto manager = trustedManager();
        // One element per process: the field of whichever window of it is in front.
        FakeAccessibleElement &element = m_accessibility.elements[targetPid];
        element.text = QString();
        element.range = TextRange { 0, 0 };
        element.selectedTextSettable = true;
        RunningApplication otherWindow = editor();
        otherWindow.windowId = 0x400002;
        m_frontmost.frontmost = targetInFront ? editor() : otherWindow;
        m_frontmost.activationSucceeds = activationSucceeds;
        std::optional<quint64> frontAtKeystroke;
        m_keyboard.onPaste = [&] {
            frontAtKeystroke = m_frontmost.frontmost->windowId;
        };

        QCOMPARE(QCoro::waitFor(manager->insertText(u"dictated"_qs, editor())), outcome);
        const bool written = outcome == Outcome::InsertedByAccessibility;
        QCOMPARE(m_accessibility.elements[targetPid].writes, written ? 1 : 0);
        QCOMPARE(m_accessibility.elements[targetPid].text, std::optional(written ? u"dictated"_qs : QString()));
        QCOMPARE(m_frontmost.activations.size(), targetInFront ? 0 : 1);
        if (outcome == Outcome::Pasted) {
            QCOMPARE(frontAtKeystroke, std::optional(editor().windowId));
        } else {
            QCOMPARE(m_keyboard.pasteKeystrokes, 0);
        }
        if (outcome == Outcome::LeftOnClipboard) {
            QCOMPARE(m_clipboard.content, std::optional(u"dictated"_qs));
        }
    }

    // Text left on the clipboard waits for a paste in progress: the earlier paste's target would
    // fetch it instead of its own text, which would be lost while its session reported it pasted.
    void textLeftOnTheClipboardWaitsForAPasteInProgress_data()
    {
        QTest::addColumn<bool>("uncertainWrite"); // else: no trust
        QTest::newRow("a write that may have landed") << true;
        QTest::newRow("no trust") << false;
    }
    void textLeftOnTheClipboardWaitsForAPasteInProgress()
    {
        QFETCH(bool, uncertainWrite);
        auto manager = trustedManager();
        m_clipboard.target = FakeClipboardService::Target::ReadsWhenTold;
        auto first = manager->pasteViaPasteboard(u"first"_qs, targetPid, editor());
        QTRY_VERIFY(m_clipboard.isWaitingForTarget());

        if (uncertainWrite) {
            FakeAccessibleElement &element = m_accessibility.elements[targetPid];
            element.text = u"hello"_qs;
            element.range = TextRange { 5, 0 };
            element.selectedTextSettable = true;
            element.selectedTextWriteSucceeds = false;
            element.unreadableAfterWrite = true;
        } else {
            m_accessibility.trusted = false;
            manager->checkPermission();
            QTRY_VERIFY(!manager->isAuthorized());
        }
        auto second = manager->insertText(u"second"_qs, editor());
        QCoreApplication::processEvents();
        // What the first target fetches when it gets round to it.
        const std::optional<QString> fetchedByTheFirst = m_clipboard.content;
        m_clipboard.readByTarget();
        QCOMPARE(fetchedByTheFirst, std::optional(u"first"_qs));
        QCOMPARE(QCoro::waitFor(std::move(first)), Outcome::Pasted);
        QCOMPARE(QCoro::waitFor(std::move(second)), Outcome::NotInserted);
        QCOMPARE(m_clipboard.content, std::optional(u"second"_qs));
        QCOMPARE(m_keyboard.pasteKeystrokes, 1);
    }

    // Terminals take a paste with their own keys; xterm's Shift+Insert pastes the PRIMARY
    // selection, so the text goes there and the clipboard is left alone. A terminal's element
    // (the accessibility role) is never written: its text is the screen, not the program's input.
    void terminalsPasteWithTheirOwnKeys_data()
    {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("role");
        QTest::addColumn<PasteKeys>("keys");
        const std::optional<QString> noElement;
        QTest::newRow("xterm by WM_CLASS: Shift+Insert from the PRIMARY selection")
            << u"XTerm"_qs << u"XTerm"_qs << noElement << PasteKeys::ShiftInsert;
        QTest::newRow("lxterminal by WM_CLASS: Ctrl+Shift+V")
            << u"Lxterminal"_qs << u"Lxterminal"_qs << noElement << PasteKeys::ControlShiftV;
        QTest::newRow("GNOME Terminal by its application id: Ctrl+Shift+V")
            << u"org.gnome.Terminal"_qs << u"Gnome-terminal"_qs << noElement << PasteKeys::ControlShiftV;
        QTest::newRow("unknown program whose field is a terminal: Ctrl+Shift+V, nothing written")
            << u"org.example.Console"_qs << u"Console"_qs << std::optional(u"terminal"_qs) << PasteKeys::ControlShiftV;
        QTest::newRow("a browser: Ctrl+V")
            << u"org.mozilla.firefox"_qs << u"firefox"_qs << noElement << PasteKeys::ControlV;
    }
    void terminalsPasteWithTheirOwnKeys()
    {
        QFETCH(QString, bundle);
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, role);
        QFETCH(PasteKeys, keys);
        auto manager = trustedManager();
        if (role) {
            FakeAccessibleElement &element = m_accessibility.elements[targetPid];
            element.roleValue = role;
            element.text = u"$ "_qs;
            element.range = TextRange { 2, 0 };
            element.selectedTextSettable = true;
        }
        const bool viaSelection = keys == PasteKeys::ShiftInsert;
        FakeClipboardService &pastedFrom = viaSelection ? m_primarySelection : m_clipboard;
        std::optional<QString> offered;
        m_keyboard.onPaste = [&] {
            offered = pastedFrom.content;
        };
        QCOMPARE(QCoro::waitFor(manager->insertText(u"ls -l"_qs, editor(bundle, name))), Outcome::Pasted);
        QCOMPARE(m_keyboard.lastPasteKeys, std::optional(keys));
        QCOMPARE(offered, std::optional(u"ls -l"_qs));
        QCOMPARE(m_clipboard.content, std::optional(u"before"_qs));
        QCOMPARE(m_primarySelection.content, std::optional(u"selected before"_qs));
        QCOMPARE((viaSelection ? m_clipboard : m_primarySelection).restores, 0);
        if (role) {
            QCOMPARE(m_accessibility.elements[targetPid].text, std::optional(u"$ "_qs));
        }
        QCOMPARE(manager->pasteKeysFor(editor(bundle, name)), keys);
    }

    // Programs built on Chromium under a name no list holds (Electron, CEF: Element, Joplin, ...):
    // the page has no accessible tree until a screen reader asks, so no focused element there is
    // not "no text field". They record at the press like a browser, and are known from then on.
    void chromiumToolkitRecordsAtThePress_data()
    {
        QTest::addColumn<QString>("toolkit");
        QTest::addColumn<std::optional<QString>>("role"); // none: the search finds no element
        QTest::addColumn<bool>("focused");
        const std::optional<QString> none;
        QTest::newRow("Chromium, no focused element: records") << u"Chromium"_qs << none << true;
        QTest::newRow("Chromium, its tree on with a button in focus: records")
            << u"Chromium"_qs << std::optional(u"AXButton"_qs) << true;
        QTest::newRow("GTK, no focused element: refused") << u"GTK"_qs << none << false;
        QTest::newRow("toolkit unknown, no focused element: refused") << QString() << none << false;
    }
    void chromiumToolkitRecordsAtThePress()
    {
        QFETCH(QString, toolkit);
        QFETCH(std::optional<QString>, role);
        QFETCH(bool, focused);
        auto manager = trustedManager();
        m_frontmost.frontmost = editor(u"Element"_qs, u"Element"_qs);
        m_accessibility.toolkits.insert(targetPid, toolkit);
        if (role) {
            m_accessibility.elements[targetPid].roleValue = role;
        }
        // Nothing in focus outside Chromium is asked once more (a moment's focus loss to the
        // shortcut's grab).
        const int asks = focused ? 1 : 2;
        QCOMPARE(QCoro::waitFor(manager->isTextInputFocused()), focused);
        QCOMPARE(m_accessibility.focusQueries, asks);
        // Known by its process from then on: the next press does not wait on the search.
        QCOMPARE(QCoro::waitFor(manager->isTextInputFocused()), focused);
        QCOMPARE(m_accessibility.focusQueries, focused ? asks : 2 * asks);
    }

    // A program built on Chromium gets the words by paste (Ctrl+V, checked by its request), never
    // by a direct write, also where its tree is on and a field is found.
    void chromiumToolkitIsPasted_data()
    {
        QTest::addColumn<bool>("hasElement"); // a screen reader switched the page's tree on
        QTest::addColumn<bool>("pressedFirst"); // the press learned the toolkit
        QTest::newRow("no focused element: pasted") << false << false;
        QTest::newRow("a writable field found: pasted, not written") << true << false;
        QTest::newRow("known from the press: pasted without asking") << true << true;
    }
    void chromiumToolkitIsPasted()
    {
        QFETCH(bool, hasElement);
        QFETCH(bool, pressedFirst);
        auto manager = trustedManager();
        const RunningApplication notes = editor(u"Notesapp"_qs, u"Notesapp"_qs);
        m_frontmost.frontmost = notes;
        m_accessibility.toolkits.insert(targetPid, u"Chromium"_qs);
        if (hasElement) {
            FakeAccessibleElement &element = m_accessibility.elements[targetPid];
            element.roleValue = u"AXTextArea"_qs;
            element.text = QString();
            element.range = TextRange { 0, 0 };
            element.selectedTextSettable = true;
            element.editable = true;
        }
        if (pressedFirst) {
            QVERIFY(QCoro::waitFor(manager->isTextInputFocused()));
        }
        const int asked = m_accessibility.focusQueries;
        for (const QString &words : { u"first words"_qs, u"second words"_qs }) {
            std::optional<QString> offered;
            m_keyboard.onPaste = [&] {
                offered = m_clipboard.content;
            };
            QCOMPARE(QCoro::waitFor(manager->insertText(words, notes)), Outcome::Pasted);
            QCOMPARE(offered, std::optional(words));
            QCOMPARE(m_keyboard.lastPasteKeys, std::optional(PasteKeys::ControlV));
            QCOMPARE(m_clipboard.content, std::optional(u"before"_qs));
        }
        QCOMPARE(m_keyboard.pasteKeystrokes, 2);
        if (hasElement) {
            QCOMPARE(m_accessibility.elements[targetPid].writes, 0);
        }
        // Learned by the first dictation at the latest: the second one does not ask.
        QCOMPARE(m_accessibility.focusQueries, asked + (pressedFirst ? 0 : 1));
    }

    // xterm pastes nothing: the text waits where Shift+Insert pastes it there and on the clipboard
    // for any other program; the notice names Shift+Insert only then.
    void terminalThatDidNotPasteKeepsTheText()
    {
        auto manager = trustedManager();
        m_primarySelection.target = FakeClipboardService::Target::NeverReads;
        const RunningApplication xterm = editor(u"XTerm"_qs, u"XTerm"_qs);
        const Outcome outcome = QCoro::waitFor(manager->insertText(u"make test"_qs, xterm));
        QCOMPARE(outcome, Outcome::LeftOnClipboard);
        QCOMPARE(m_primarySelection.content, std::optional(u"make test"_qs));
        QCOMPARE(m_clipboard.content, std::optional(u"make test"_qs));
        QCOMPARE(manager->pasteKeysForLeftText(xterm, outcome), PasteKeys::ShiftInsert);
        // Left on the clipboard alone (no trust): Shift+Insert would paste the old selection.
        QCOMPARE(manager->pasteKeysForLeftText(xterm, Outcome::NotInserted), PasteKeys::ControlV);
        QCOMPARE(manager->pasteKeysForLeftText(editor(u"Lxterminal"_qs, u"Lxterminal"_qs), Outcome::NotInserted),
            PasteKeys::ControlShiftV);
        QCOMPARE(manager->pasteKeysForLeftText(std::nullopt, Outcome::NotInserted), PasteKeys::ControlV);
    }

    // xterm is not on the accessibility bus: its prompt still counts as a text field at the press.
    void terminalCountsAsATextFieldAtThePress()
    {
        auto manager = trustedManager();
        m_frontmost.frontmost = editor(u"XTerm"_qs, u"XTerm"_qs);
        QVERIFY(QCoro::waitFor(manager->isTextInputFocused()));
    }

    void insertTextWithoutTargetUsesTheFrontmost()
    {
        auto manager = trustedManager();
        m_accessibility.elements[targetPid].text = QString();
        QCOMPARE(QCoro::waitFor(manager->insertText(u"hi"_qs)), Outcome::InsertedByAccessibility);
        QCOMPARE(m_accessibility.elements[targetPid].text, std::optional(u"hi"_qs));

        m_frontmost.frontmost.reset();
        QCOMPARE(QCoro::waitFor(manager->insertText(u"lost?"_qs)), Outcome::NotInserted);
        QCOMPARE(m_keyboard.pasteKeystrokes, 0);
        QCOMPARE(m_clipboard.content, std::optional(u"lost?"_qs));
    }

    void insertTextWithoutTrustRequestsIt()
    {
        AccessibilityManager manager(&m_frontmost, &m_accessibility, &m_keyboard, &m_clipboard);
        QTRY_VERIFY(manager.hasResolvedAuthorizationStatus());
        m_accessibility.elements[targetPid].text = QString();
        QCOMPARE(QCoro::waitFor(manager.insertText(u"hi"_qs, editor())), Outcome::NotInserted);
        QCOMPARE(m_accessibility.trustRequests, 1);
        QCOMPARE(m_accessibility.elements[targetPid].writes, 0);
        QTRY_VERIFY(manager.isPermissionPolling());
    }

    // Text that reaches no field waits on the clipboard; when even that fails, it says so.
    void notInsertedTextWaitsOnTheClipboard_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("clipboardTaken");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("no trust: on the clipboard") << false << true << Outcome::NotInserted;
        QTest::newRow("no application: on the clipboard") << true << true << Outcome::NotInserted;
        QTest::newRow("no trust, clipboard refused: not copied") << false << false << Outcome::NotCopied;
        QTest::newRow("no application, clipboard refused: not copied") << true << false << Outcome::NotCopied;
    }
    void notInsertedTextWaitsOnTheClipboard()
    {
        QFETCH(bool, trusted);
        QFETCH(bool, clipboardTaken);
        QFETCH(Outcome, outcome);
        m_accessibility.trusted = trusted;
        AccessibilityManager manager(&m_frontmost, &m_accessibility, &m_keyboard, &m_clipboard);
        QTRY_VERIFY(manager.hasResolvedAuthorizationStatus());
        m_clipboard.setTextSucceeds = clipboardTaken;
        m_frontmost.frontmost.reset();
        const std::optional<RunningApplication> target
            = trusted ? std::nullopt : std::optional<RunningApplication>(editor());
        QCOMPARE(QCoro::waitFor(manager.insertText(u"dictated "_qs, target)), outcome);
        QCOMPARE(m_clipboard.content, std::optional(clipboardTaken ? u"dictated "_qs : u"before"_qs));
        QCOMPARE(m_keyboard.pasteKeystrokes, 0);
    }

    void pasteRestoresTheClipboard()
    {
        auto manager = trustedManager();
        std::optional<QString> clipboardAtKeystroke;
        m_keyboard.onPaste = [&] {
            clipboardAtKeystroke = m_clipboard.content;
        };
        QCOMPARE(QCoro::waitFor(manager->pasteViaPasteboard(u"dictated"_qs, targetPid, editor())), Outcome::Pasted);
        QCOMPARE(clipboardAtKeystroke, std::optional(u"dictated"_qs));
        QCOMPARE(m_clipboard.content, std::optional(u"before"_qs));
        QCOMPARE(m_frontmost.activations.size(), 1);
    }

    void pasteWithEmptyClipboardLeavesItEmpty()
    {
        auto manager = trustedManager();
        m_clipboard.content.reset();
        QCOMPARE(QCoro::waitFor(manager->pasteViaPasteboard(u"dictated"_qs, targetPid, editor())), Outcome::Pasted);
        QCOMPARE(m_clipboard.content, std::nullopt);
    }

    // The restore must not run over something the user copied meanwhile.
    void somethingCopiedMeanwhileIsKept()
    {
        auto manager = trustedManager();
        m_keyboard.onPaste = [&] {
            m_clipboard.copyFromElsewhere(u"copied later"_qs);
        };
        QCOMPARE(QCoro::waitFor(manager->pasteViaPasteboard(u"dictated"_qs, targetPid, editor())), Outcome::Pasted);
        QCOMPARE(m_clipboard.content, std::optional(u"copied later"_qs));
    }

    // A clipboard manager takes each new content over: the dictation it holds is still ours to
    // replace with the user's clipboard, unless the user copied something after it. A program
    // that read the dictation and then copied something of its own looks like a manager to the
    // clipboard, but holds something else: its copy was replaced by the user's old clipboard.
    // A manager's copy is the dictation as a person reads it, whatever white space it cut around
    // it or line endings it chose; a manager busy with its copy answers the read-back late.
    void clipboardManagerTakeover_data()
    {
        QTest::addColumn<QString>("dictated");
        QTest::addColumn<std::optional<QString>>("managerKeeps"); // none: the dictation as it is
        QTest::addColumn<int>("unansweredReads"); // of the read-back
        QTest::addColumn<bool>("userCopiesAfter");
        QTest::addColumn<QString>("readerCopies");
        QTest::addColumn<QString>("clipboardAfter");
        const QString dictated = u"dictated words "_qs;
        const std::optional<QString> asIs;
        QTest::newRow("manager took the dictation: the user's clipboard comes back")
            << dictated << asIs << 0 << false << QString() << u"before"_qs;
        QTest::newRow("the user copied after the manager: theirs is kept")
            << dictated << asIs << 0 << true << QString() << u"copied later"_qs;
        QTest::newRow("a program that read the dictation copied something: its copy is kept")
            << dictated << asIs << 0 << false << u"copied after reading"_qs << u"copied after reading"_qs;
        QTest::newRow("a manager keeps the dictation without its trailing space: the user's clipboard comes back")
            << dictated << std::optional(u"dictated words"_qs) << 0 << false << QString() << u"before"_qs;
        QTest::newRow("a manager keeps other line endings, trimmed: the user's clipboard comes back")
            << u"first line\nsecond line "_qs << std::optional(u"first line\r\nsecond line"_qs) << 0 << false
            << QString() << u"before"_qs;
        QTest::newRow("a program that read the dictation copied part of it: its copy is kept")
            << dictated << std::optional(u"dictated"_qs) << 0 << false << QString() << u"dictated"_qs;
        QTest::newRow("a manager busy with its copy answers a later read-back: the user's clipboard comes back")
            << dictated << asIs << AccessibilityManager::readBackAttempts - 1 << false << QString() << u"before"_qs;
        QTest::newRow("a manager that never answers the read-back: it keeps what it holds")
            << dictated << asIs << 1000 << false << QString() << dictated;
    }
    void clipboardManagerTakeover()
    {
        QFETCH(QString, dictated);
        QFETCH(std::optional<QString>, managerKeeps);
        QFETCH(int, unansweredReads);
        QFETCH(bool, userCopiesAfter);
        QFETCH(QString, readerCopies);
        QFETCH(QString, clipboardAfter);
        auto manager = trustedManager();
        m_keyboard.onPaste = [&] {
            m_clipboard.takeOverByManager(managerKeeps);
            m_clipboard.unansweredReads = unansweredReads;
            if (!readerCopies.isEmpty()) {
                m_clipboard.copyAfterReading(readerCopies);
            }
            if (userCopiesAfter) {
                m_clipboard.copyFromElsewhere(u"copied later"_qs);
            }
        };
        QCOMPARE(QCoro::waitFor(manager->pasteViaPasteboard(dictated, targetPid, editor())), Outcome::Pasted);
        QCOMPARE(m_clipboard.content, std::optional(clipboardAfter));
        // The next paste is not held back by this one.
        m_keyboard.onPaste = {};
        m_clipboard.unansweredReads = 0;
        QCOMPARE(QCoro::waitFor(manager->pasteViaPasteboard(u"next"_qs, targetPid, editor())), Outcome::Pasted);
    }

    // Other applications' reads are held only while the paste runs: every way out of it ends the
    // hold, or a clipboard manager would wait on us for nothing.
    void everyPasteEndsItsHold_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("takeable");
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<bool>("targetReads");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("pasted") << true << true << true << true << Outcome::Pasted;
        QTest::newRow("target never asks") << true << true << true << false << Outcome::LeftOnClipboard;
        QTest::newRow("no synthetic keyboard") << true << true << false << true << Outcome::LeftOnClipboard;
        QTest::newRow("clipboard not taken") << true << false << true << true << Outcome::NotCopied;
        QTest::newRow("clipboard unreadable") << false << true << true << true << Outcome::LeftOnClipboard;
    }
    void everyPasteEndsItsHold()
    {
        QFETCH(bool, readable);
        QFETCH(bool, takeable);
        QFETCH(bool, keyboard);
        QFETCH(bool, targetReads);
        QFETCH(Outcome, outcome);
        auto manager = trustedManager();
        m_clipboard.readable = readable;
        m_clipboard.setTextSucceeds = takeable;
        m_keyboard.available = keyboard;
        m_clipboard.target
            = targetReads ? FakeClipboardService::Target::ReadsAtOnce : FakeClipboardService::Target::NeverReads;
        QCOMPARE(QCoro::waitFor(manager->pasteViaPasteboard(u"dictated"_qs, targetPid, editor())), outcome);
        QVERIFY(!m_clipboard.pasteOpen);
        // The hold covers the text being set, for the target's window.
        if (readable) {
            QCOMPARE(m_clipboard.pasteWindows, QList<quint64> { editor().windowId });
        }
    }

    // The clipboard is served from our event loop until the target has asked for the text,
    // however late that is; only then does the user's clipboard come back.
    void restoreWaitsForTheTargetsRequest()
    {
        auto manager = trustedManager();
        m_clipboard.target = FakeClipboardService::Target::ReadsWhenTold;
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            ++ticks;
        });
        ticker.start(20);
        auto task = manager->pasteViaPasteboard(u"dictated"_qs, targetPid, editor());
        QTRY_VERIFY(m_clipboard.isWaitingForTarget());
        QTest::qWait(700); // longer than any fixed delay would be
        QCOMPARE(m_clipboard.content, std::optional(u"dictated"_qs));
        QCOMPARE(m_clipboard.restores, 0);
        QVERIFY2(ticks > 10, qPrintable(QString::number(ticks)));
        m_clipboard.readByTarget();
        QCOMPARE(QCoro::waitFor(std::move(task)), Outcome::Pasted);
        QCOMPARE(m_clipboard.content, std::optional(u"before"_qs));
        // Only the target's own requests count.
        QCOMPARE(m_clipboard.watchedWindows, QList<quint64> { editor().windowId });
    }

    // Control+V that the target ignores (a terminal) or never answers: the text stays on the
    // clipboard for the user, and the outcome says so.
    void targetThatNeverAsksLeavesTheTextOnTheClipboard()
    {
        auto manager = trustedManager();
        m_clipboard.target = FakeClipboardService::Target::NeverReads;
        QCOMPARE(
            QCoro::waitFor(manager->pasteViaPasteboard(u"dictated"_qs, targetPid, editor())), Outcome::LeftOnClipboard);
        QCOMPARE(m_keyboard.pasteKeystrokes, 1);
        QCOMPARE(m_clipboard.content, std::optional(u"dictated"_qs));
        QCOMPARE(m_clipboard.restores, 0);
        // The next paste is not held back by this one.
        m_clipboard.target = FakeClipboardService::Target::ReadsAtOnce;
        QCOMPARE(QCoro::waitFor(manager->pasteViaPasteboard(u"next"_qs, targetPid, editor())), Outcome::Pasted);
    }

    // Every format comes back, not only the text.
    void pasteRestoresEveryFormat()
    {
        auto manager = trustedManager();
        m_clipboard.otherFormats = { { u"text/html"_qs, QByteArrayLiteral("<b>before</b>") },
            { u"image/png"_qs, QByteArrayLiteral("\x89PNG") } };
        const auto formats = m_clipboard.otherFormats;
        QCOMPARE(QCoro::waitFor(manager->pasteViaPasteboard(u"dictated"_qs, targetPid, editor())), Outcome::Pasted);
        QCOMPARE(m_clipboard.content, std::optional(u"before"_qs));
        QCOMPARE(m_clipboard.otherFormats, formats);
    }

    // An owner that does not hand its clipboard over in time: it could not be put back after a
    // paste, so no keystroke is sent, and the dictation waits on the clipboard instead of being lost.
    void unreadableClipboardLeavesTheTextOnIt_data()
    {
        QTest::addColumn<bool>("takeable");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("the text is left on the clipboard") << true << Outcome::LeftOnClipboard;
        QTest::newRow("the clipboard cannot be taken either: reported as not copied") << false << Outcome::NotCopied;
    }
    void unreadableClipboardLeavesTheTextOnIt()
    {
        QFETCH(bool, takeable);
        QFETCH(Outcome, outcome);
        auto manager = trustedManager();
        m_clipboard.readable = false;
        m_clipboard.setTextSucceeds = takeable;
        QCOMPARE(QCoro::waitFor(manager->pasteViaPasteboard(u"dictated"_qs, targetPid, editor())), outcome);
        QCOMPARE(m_keyboard.pasteKeystrokes, 0);
        QCOMPARE(m_clipboard.content, std::optional(takeable ? u"dictated"_qs : u"before"_qs));
        QCOMPARE(m_clipboard.ownedByUs, takeable);
        // The next paste is not held back by this one.
        m_clipboard.readable = true;
        m_clipboard.setTextSucceeds = true;
        QCOMPARE(QCoro::waitFor(manager->pasteViaPasteboard(u"next"_qs, targetPid, editor())), Outcome::Pasted);
    }

    // Keys typed while another window has the focus would land there: send none, keep the text.
    void targetNotActivatedReceivesNoKeystroke_data()
    {
        QTest::addColumn<bool>("activationAsked");
        QTest::newRow("activation refused") << false;
        QTest::newRow("asked but never active") << true;
    }
    void targetNotActivatedReceivesNoKeystroke()
    {
        QFETCH(bool, activationAsked);
        auto manager = trustedManager();
        const RunningApplication other { u"org.example.Other"_qs, 77, u"Other"_qs, 0x500001 };
        m_frontmost.frontmost = other;
        m_frontmost.activationSucceeds = false;
        if (activationAsked) {
            // activate() answers true but the window manager never activates it
            struct StubbornFrontmost : FakeFrontmostApplicationService {
                bool activate(const RunningApplication &application) override
                {
                    activations.append(application);
                    return true;
                }
            };
            StubbornFrontmost stubborn;
            stubborn.frontmost = other;
            AccessibilityManager local(&stubborn, &m_accessibility, &m_keyboard, &m_clipboard);
            QTRY_VERIFY(local.isAuthorized());
            QCOMPARE(QCoro::waitFor(local.pasteViaPasteboard(u"dictated"_qs, targetPid, editor())),
                Outcome::LeftOnClipboard);
        } else {
            QCOMPARE(QCoro::waitFor(manager->pasteViaPasteboard(u"dictated"_qs, targetPid, editor())),
                Outcome::LeftOnClipboard);
        }
        QCOMPARE(m_keyboard.pasteKeystrokes, 0);
        QCOMPARE(m_clipboard.content, std::optional(u"dictated"_qs));
    }

    // Without the clipboard a keystroke would paste whatever another application holds.
    // The user's own clipboard text survives a take that fails, and the outcome says the
    // dictated text is nowhere.
    void clipboardNotTakenSendsNoKeystroke()
    {
        auto manager = trustedManager();
        m_clipboard.setTextSucceeds = false;
        QCOMPARE(QCoro::waitFor(manager->pasteViaPasteboard(u"dictated"_qs, targetPid, editor())), Outcome::NotCopied);
        QCOMPARE(m_keyboard.pasteKeystrokes, 0);
        QCOMPARE(m_clipboard.content, std::optional(u"before"_qs));
    }

    // Held shortcut keys would merge into Control+V: the keystroke waits for their release.
    void keystrokeWaitsForHeldKeys()
    {
        auto manager = trustedManager();
        m_keyboard.keysHeld = true;
        auto task = manager->pasteViaPasteboard(u"dictated"_qs, targetPid, editor());
        QTest::qWait(200);
        QCOMPARE(m_keyboard.pasteKeystrokes, 0);
        m_keyboard.keysHeld = false;
        QTRY_COMPARE(m_keyboard.pasteKeystrokes, 1);
        QCOMPARE(QCoro::waitFor(std::move(task)), Outcome::Pasted);
    }

    void textLeftOnClipboardWithoutKeystroke_data()
    {
        QTest::addColumn<bool>("keyboardAvailable");
        QTest::addColumn<bool>("keysHeld");
        QTest::newRow("no synthetic keyboard") << false << false;
        QTest::newRow("keys held too long") << true << true;
    }
    void textLeftOnClipboardWithoutKeystroke()
    {
        QFETCH(bool, keyboardAvailable);
        QFETCH(bool, keysHeld);
        auto manager = trustedManager();
        m_keyboard.available = keyboardAvailable;
        m_keyboard.keysHeld = keysHeld;
        QCOMPARE(
            QCoro::waitFor(manager->pasteViaPasteboard(u"dictated"_qs, targetPid, editor())), Outcome::LeftOnClipboard);
        QCOMPARE(m_keyboard.pasteKeystrokes, 0);
        QCOMPARE(m_clipboard.content, std::optional(u"dictated"_qs));
    }

    // A quit while a paste still waits: once the quit's wait has run out, no keystroke goes out
    // any more. Before the keystroke the user's clipboard is back before the process ends; after
    // it, the dictation stays until the target has asked for it: a slow target asks later, of the
    // clipboard manager that keeps our content once we end, and must not get the old clipboard.
    void quitDuringAPaste_data()
    {
        QTest::addColumn<QuitDuring>("during");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("clipboardAfter");
        QTest::addColumn<int>("keystrokes");
        QTest::newRow("waiting for the target's request: the dictation stays for its late paste")
            << QuitDuring::request << Outcome::LeftOnClipboard << u"dictated"_qs << 1;
        QTest::newRow("waiting for the shortcut's keys: no keystroke, the user's clipboard is back")
            << QuitDuring::heldKeys << Outcome::NotCopied << u"before"_qs << 0;
        QTest::newRow("something copied while waiting: it stays")
            << QuitDuring::requestAfterACopy << Outcome::NotCopied << u"copied later"_qs << 1;
        QTest::newRow("a clipboard manager took the text over: it keeps the dictation for the late paste")
            << QuitDuring::requestAfterATakeover << Outcome::LeftOnClipboard << u"dictated"_qs << 1;
        QTest::newRow("a paste queued behind: no keystroke, the first dictation stays")
            << QuitDuring::nextPaste << Outcome::LeftOnClipboard << u"dictated"_qs << 1;
        QTest::newRow("the target asked during the quiet period: pasted, the user's clipboard is back")
            << QuitDuring::quietPeriod << Outcome::Pasted << u"before"_qs << 1;
        QTest::newRow("the target asked during the quiet period after a takeover: pasted, the user's clipboard is back")
            << QuitDuring::quietPeriodAfterATakeover << Outcome::Pasted << u"before"_qs << 1;
    }
    void quitDuringAPaste()
    {
        QFETCH(QuitDuring, during);
        QFETCH(Outcome, outcome);
        QFETCH(QString, clipboardAfter);
        QFETCH(int, keystrokes);
        auto manager = trustedManager();
        m_clipboard.target = FakeClipboardService::Target::ReadsWhenTold;
        m_keyboard.keysHeld = during == QuitDuring::heldKeys;
        auto task = manager->pasteViaPasteboard(u"dictated"_qs, targetPid, editor());
        std::optional<QCoro::Task<Outcome>> next;
        if (during == QuitDuring::nextPaste) {
            next = manager->pasteViaPasteboard(u"second"_qs, targetPid, editor());
        }
        if (during == QuitDuring::heldKeys) {
            QTest::qWait(100);
            QCOMPARE(m_keyboard.pasteKeystrokes, 0);
        } else {
            QTRY_VERIFY(m_clipboard.isWaitingForTarget());
        }
        if (during == QuitDuring::requestAfterACopy) {
            m_clipboard.copyFromElsewhere(u"copied later"_qs);
        }
        if (during == QuitDuring::requestAfterATakeover || during == QuitDuring::quietPeriodAfterATakeover) {
            m_clipboard.takeOverByManager();
        }
        if (during == QuitDuring::quietPeriod || during == QuitDuring::quietPeriodAfterATakeover) {
            m_clipboard.askedByTarget();
        }
        manager->finishPastesForQuit(std::chrono::milliseconds(50));
        QCOMPARE(QCoro::waitFor(std::move(task)), outcome);
        if (next) {
            // It never took the clipboard: a request for the first dictation meanwhile gets it.
            QCOMPARE(QCoro::waitFor(std::move(*next)), Outcome::NotCopied);
            QCOMPARE(m_clipboard.restores, 0);
        }
        QCOMPARE(m_clipboard.content, std::optional(clipboardAfter));
        QCOMPARE(m_keyboard.pasteKeystrokes, keystrokes);
        // A target asking only now gets nothing more from this paste.
        m_clipboard.readByTarget();
        QTest::qWait(50);
        QCOMPARE(m_clipboard.content, std::optional(clipboardAfter));
    }

    // A clipboard manager that read the dictation during a paste the quit gave up copies its
    // other forms only once its held requests go: the quit serves them until it has its copy,
    // where ending at once would take the words along before the slow target pastes them. The
    // user's clipboard put back at the quit is handed over the same way: the process ends on the
    // next turn, and the manager's newest copy would be the dictation. A busy manager may take the
    // clipboard with its copy of the dictation only after the put-back: it gets the user's again.
    void quitWaitsForAManagerToKeepTheText_data()
    {
        QTest::addColumn<QuitDuring>("during");
        QTest::addColumn<bool>("managerRead");
        QTest::addColumn<bool>("takesOver");
        QTest::addColumn<bool>("takesTheDictationFirst");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("clipboardAfter");
        QTest::newRow("a manager read it: the quit ends once it took the clipboard over")
            << QuitDuring::request << true << true << false << Outcome::LeftOnClipboard << u"dictated"_qs;
        QTest::newRow("a manager read it and never takes over: the quit ends after its bound")
            << QuitDuring::request << true << false << false << Outcome::LeftOnClipboard << u"dictated"_qs;
        QTest::newRow("no one else read it: the quit ends at once")
            << QuitDuring::request << false << false << false << Outcome::LeftOnClipboard << u"dictated"_qs;
        QTest::newRow("the target asked, the user's clipboard is back: the quit ends once a manager took it over")
            << QuitDuring::quietPeriod << true << true << false << Outcome::Pasted << u"before"_qs;
        QTest::newRow("no keystroke, the user's clipboard is back: the quit ends once a manager took it over")
            << QuitDuring::heldKeys << true << true << false << Outcome::NotCopied << u"before"_qs;
        QTest::newRow("the target asked, a manager takes the dictation after the put-back: the user's clipboard "
                      "again, the quit ends once the manager took that over")
            << QuitDuring::quietPeriod << true << true << true << Outcome::Pasted << u"before"_qs;
        QTest::newRow("no keystroke, a manager takes the dictation after the put-back: the user's clipboard again, "
                      "the quit ends once the manager took that over")
            << QuitDuring::heldKeys << true << true << true << Outcome::NotCopied << u"before"_qs;
    }
    void quitWaitsForAManagerToKeepTheText()
    {
        QFETCH(QuitDuring, during);
        QFETCH(bool, managerRead);
        QFETCH(bool, takesOver);
        QFETCH(bool, takesTheDictationFirst);
        QFETCH(Outcome, outcome);
        QFETCH(QString, clipboardAfter);
        auto manager = trustedManager();
        m_clipboard.target = FakeClipboardService::Target::ReadsWhenTold;
        m_keyboard.keysHeld = during == QuitDuring::heldKeys;
        auto task = manager->pasteViaPasteboard(u"dictated"_qs, targetPid, editor());
        if (during == QuitDuring::heldKeys) {
            QTRY_VERIFY(m_clipboard.pasteOpen);
        } else {
            QTRY_VERIFY(m_clipboard.isWaitingForTarget());
        }
        if (during == QuitDuring::quietPeriod) {
            m_clipboard.askedByTarget();
        }
        if (managerRead) {
            m_clipboard.readByAManager();
        }
        bool ended = false;
        auto ending = [](QCoro::Task<Outcome> task, bool &ended) -> QCoro::Task<Outcome> {
            const Outcome outcome = co_await std::move(task);
            ended = true;
            co_return outcome;
        }(std::move(task), ended);
        QElapsedTimer clock;
        clock.start();
        manager->finishPastesForQuit(std::chrono::milliseconds(50));
        if (!managerRead) {
            QTRY_VERIFY_WITH_TIMEOUT(ended, 300);
        } else {
            QTest::qWait(AccessibilityManager::quitHandOverWait.count() / 2);
            QVERIFY(!ended);
            QCOMPARE(m_clipboard.content, std::optional(clipboardAfter));
            if (takesTheDictationFirst) {
                m_clipboard.takeOverByManager(u"dictated"_qs);
                QTRY_COMPARE_WITH_TIMEOUT(m_clipboard.content, std::optional(clipboardAfter), 1000);
                QVERIFY(m_clipboard.ownedByUs);
                QVERIFY(!ended);
            }
            if (takesOver) {
                m_clipboard.takeOverByManager();
                QTRY_VERIFY_WITH_TIMEOUT(ended, 100);
            } else {
                QTRY_VERIFY(ended);
                QVERIFY(clock.elapsed() >= 50 + AccessibilityManager::quitHandOverWait.count());
            }
        }
        QCOMPARE(QCoro::waitFor(std::move(ending)), outcome);
        QCOMPARE(m_clipboard.content, std::optional(clipboardAfter));
    }

    // A second text left on the clipboard while a first paste waits for its slow target: once the
    // quit has left the first there for the target's late request, the second does not take the
    // clipboard (the target would paste it, and the first be lost while reported left there), and
    // its outcome says it is not on the clipboard.
    void quitKeepsTheClipboardForTheLatePaste_data()
    {
        QTest::addColumn<bool>("toShiftInsertTerminal"); // else: no trust, left on the clipboard
        QTest::newRow("a text left on the clipboard after it: not copied") << false;
        QTest::newRow("a text for a terminal that pastes with Shift+Insert after it: not copied") << true;
    }
    void quitKeepsTheClipboardForTheLatePaste()
    {
        QFETCH(bool, toShiftInsertTerminal);
        auto manager = trustedManager();
        m_clipboard.target = FakeClipboardService::Target::ReadsWhenTold;
        auto first = manager->pasteViaPasteboard(u"first"_qs, targetPid, editor());
        QTRY_VERIFY(m_clipboard.isWaitingForTarget());
        if (!toShiftInsertTerminal) {
            m_accessibility.trusted = false;
            manager->checkPermission();
            QTRY_VERIFY(!manager->isAuthorized());
        }
        auto second
            = manager->insertText(u"second"_qs, toShiftInsertTerminal ? editor(u"XTerm"_qs, u"XTerm"_qs) : editor());
        manager->finishPastesForQuit(std::chrono::milliseconds(50));
        QCOMPARE(QCoro::waitFor(std::move(first)), Outcome::LeftOnClipboard);
        QCOMPARE(QCoro::waitFor(std::move(second)), Outcome::NotCopied);
        // What the slow target pastes when it gets round to it.
        QCOMPARE(m_clipboard.content, std::optional(u"first"_qs));
        QCOMPARE(m_keyboard.pasteKeystrokes, 1);
    }

    void pastesRunOneAfterAnother()
    {
        auto manager = trustedManager();
        QStringList pasted;
        m_keyboard.onPaste = [&] {
            pasted << m_clipboard.content.value_or(QString());
        };
        auto first = manager->pasteViaPasteboard(u"one"_qs, targetPid, editor());
        auto second = manager->pasteViaPasteboard(u"two"_qs, targetPid, editor());
        QCOMPARE(QCoro::waitFor(std::move(first)), Outcome::Pasted);
        QCOMPARE(QCoro::waitFor(std::move(second)), Outcome::Pasted);
        QCOMPARE(pasted, (QStringList { u"one"_qs, u"two"_qs }));
        QCOMPARE(m_clipboard.content, std::optional(u"before"_qs));
    }

    // An application that never answers costs the deadline, not the session: the start records
    // (not knowing is not "no field"), the insertion pastes, and a late answer writes nothing.
    void hungApplicationCostsOnlyTheDeadline()
    {
        auto manager = trustedManager();
        FakeAccessibleElement &element = m_accessibility.elements[targetPid];
        element.roleValue = u"AXTextField"_qs;
        element.text = QString();
        element.range = TextRange { 0, 0 };
        element.selectedTextSettable = true;
        m_accessibility.answersNever = true;

        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            ++ticks;
        });
        ticker.start(20);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(QCoro::waitFor(manager->isTextInputFocused()));
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY2(ticks > 0, "the event loop ran while the application did not answer");

        QCOMPARE(QCoro::waitFor(manager->insertText(u"dictated"_qs, editor())), Outcome::Pasted);
        QCOMPARE(m_keyboard.pasteKeystrokes, 1);
        Q_EMIT m_accessibility.released();
        QCoreApplication::processEvents();
        QCOMPARE(m_accessibility.elements[targetPid].writes, 0);
        QCOMPARE(m_accessibility.elements[targetPid].text, std::optional(QString()));
    }

    // Only an application that answers and has no text field in focus is refused at the press;
    // one that cannot be asked records, and its text is pasted.
    void isTextInputFocused_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<std::optional<QString>>("role"); // none: the search finds no element
        QTest::addColumn<Lookup>("lookup"); // what the search came to without an element
        QTest::addColumn<Stall>("stall");
        QTest::addColumn<bool>("focused");
        const std::optional<QString> none;
        const QString app = u"org.example"_qs;
        const std::optional<QString> button(u"AXButton"_qs);
        QTest::newRow("not trusted") << false << u"org.mozilla.firefox"_qs << none << Lookup::noFocus << Stall::none
                                     << false;
        QTest::newRow("not trusted, not on the bus")
            << false << app << none << Lookup::notOnBus << Stall::none << false;
        QTest::newRow("browser without asking")
            << true << u"org.mozilla.firefox"_qs << none << Lookup::noFocus << Stall::none << true;
        QTest::newRow("paste-only without asking")
            << true << u"com.tinyspeck.slackmacgap"_qs << none << Lookup::noFocus << Stall::none << true;
        QTest::newRow("text field") << true << app << std::optional(u"AXTextField"_qs) << Lookup::noFocus << Stall::none
                                    << true;
        QTest::newRow("answered, a button in focus: refused")
            << true << app << button << Lookup::noFocus << Stall::none << false;
        QTest::newRow("answered, nothing in focus: refused")
            << true << app << none << Lookup::noFocus << Stall::none << false;
        QTest::newRow("not on the accessibility bus: records")
            << true << app << none << Lookup::notOnBus << Stall::none << true;
        QTest::newRow("no accessibility bus: records") << true << app << none << Lookup::noBus << Stall::none << true;
        QTest::newRow("answered with an error: records")
            << true << app << none << Lookup::noAnswer << Stall::none << true;
        QTest::newRow("no answer in time: records")
            << true << app << button << Lookup::noFocus << Stall::search << true;
        QTest::newRow("busy once found, its role unanswered: records")
            << true << app << button << Lookup::noFocus << Stall::roleRead << true;
        QTest::newRow("busy once found, past the deadline: records")
            << true << app << button << Lookup::noFocus << Stall::onceFound << true;
    }
    void isTextInputFocused()
    {
        QFETCH(bool, trusted);
        QFETCH(QString, bundle);
        QFETCH(std::optional<QString>, role);
        QFETCH(Lookup, lookup);
        QFETCH(Stall, stall);
        QFETCH(bool, focused);
        m_accessibility.trusted = trusted;
        AccessibilityManager manager(&m_frontmost, &m_accessibility, &m_keyboard, &m_clipboard);
        QTRY_VERIFY(manager.hasResolvedAuthorizationStatus());
        m_frontmost.frontmost = editor(bundle);
        if (role) {
            m_accessibility.elements[targetPid].roleValue = role;
            m_accessibility.elements[targetPid].unansweredRoleReads = stall == Stall::roleRead ? 1 : 0;
        }
        m_accessibility.lookupWithoutElement = lookup;
        m_accessibility.answersNever = stall == Stall::search;
        m_accessibility.stallsOnceFound = stall == Stall::onceFound;
        // The busy program answers after all, long after the deadline (the answer then says
        // "refused"): the press must not have waited for it.
        QTimer answersLate;
        answersLate.setSingleShot(true);
        connect(&answersLate, &QTimer::timeout, &m_accessibility, &FakeAccessibilityService::released);
        if (stall == Stall::onceFound) {
            answersLate.start(3000);
        }
        QCOMPARE(QCoro::waitFor(manager.isTextInputFocused()), focused);
        m_accessibility.stallsOnceFound = false;
        answersLate.stop();
        // Only where it waits, and handled at once: QCoro 0.8 resumes through a queued call, and a
        // second emission before it is handled resumes a finished awaiter.
        if (stall == Stall::search || stall == Stall::onceFound) {
            Q_EMIT m_accessibility.released();
            QCoreApplication::processEvents();
        }
        m_frontmost.frontmost.reset();
        QVERIFY(!QCoro::waitFor(manager.isTextInputFocused()));
    }

    // The shortcut's key grab takes the keyboard from the program in front; GTK counts that as
    // losing the focus, and may answer before it has handled getting it back.
    void focusBackFromTheShortcutsGrab_data()
    {
        QTest::addColumn<int>("answersWithoutFocus");
        QTest::addColumn<int>("ownDelayMs");
        QTest::addColumn<int>("answerDelayMs");
        QTest::addColumn<bool>("focused");
        QTest::newRow("nothing in focus at the first ask only: records") << 1 << 0 << 0 << true;
        QTest::newRow("nothing in focus at the second ask too: refused") << 2 << 0 << 0 << false;
        // The first answer came at once, but a busy Tavlen read it after the check's deadline.
        QTest::newRow("first answer read late: asked again, records") << 1 << 400 << 0 << true;
        // As above, and the program takes a moment to answer again, as over the bus: the second
        // ask has that moment though the deadline has passed.
        QTest::newRow("first answer read late, the second not there at once: records") << 1 << 400 << 20 << true;
    }
    void focusBackFromTheShortcutsGrab()
    {
        QFETCH(int, answersWithoutFocus);
        QFETCH(int, ownDelayMs);
        QFETCH(int, answerDelayMs);
        QFETCH(bool, focused);
        auto manager = trustedManager();
        m_frontmost.frontmost = editor();
        m_accessibility.elements[targetPid].roleValue = u"AXTextField"_qs;
        m_accessibility.focusBackAfter = answersWithoutFocus;
        m_accessibility.ownDelayAfterNoFocus = std::chrono::milliseconds(ownDelayMs);
        m_accessibility.answerDelay = std::chrono::milliseconds(answerDelayMs);
        QCOMPARE(QCoro::waitFor(manager->isTextInputFocused()), focused);
        QCOMPARE(m_accessibility.focusQueries, 2);
    }

    // A program that answers every read late: the two asks on "nothing in focus" share the one
    // deadline, so the press never waits twice as long on the field; a second ask that runs out
    // of time leaves the decision to the first answer.
    void bothAsksShareTheDeadline_data()
    {
        QTest::addColumn<int>("answersWithoutFocus");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<int>("late");
        QTest::newRow("both answers within the deadline: asked again, records") << 1 << 100 << true << 0;
        // The second answer would come 400 ms after the press: past the deadline, it is given up,
        // and the first, nothing in focus, refuses the press (no field would get the paste).
        QTest::newRow("second answer past the deadline: the first decides, refused") << 2 << 200 << false << 1;
        // Nothing in focus, answered late in the deadline: the second ask has next to no time.
        QTest::newRow("first answer late, no time for the second: the first decides, refused")
            << 2 << 250 << false << 1;
    }
    void bothAsksShareTheDeadline()
    {
        QFETCH(int, answersWithoutFocus);
        QFETCH(int, delayMs);
        QFETCH(bool, focused);
        QFETCH(int, late);
        auto manager = trustedManager();
        m_frontmost.frontmost = editor();
        m_accessibility.elements[targetPid].roleValue = u"AXTextField"_qs;
        m_accessibility.focusBackAfter = answersWithoutFocus;
        m_accessibility.answerDelay = std::chrono::milliseconds(delayMs);
        QCOMPARE(QCoro::waitFor(manager->isTextInputFocused()), focused);
        QCOMPARE(m_accessibility.focusQueries, 2);
        // The given-up ask is answered later still.
        QTRY_COMPARE(m_accessibility.lateQueries, late);
    }

    // A press right after start, before the trust check has answered, waits for its answer.
    void pressBeforeTheTrustAnswer()
    {
        m_accessibility.trusted = true;
        m_accessibility.trustAnswersLate = true;
        AccessibilityManager manager(&m_frontmost, &m_accessibility, &m_keyboard, &m_clipboard);
        m_frontmost.frontmost = editor();
        m_accessibility.elements[targetPid].roleValue = u"AXTextField"_qs;
        std::optional<bool> focused;
        QCoro::connect(manager.isTextInputFocused(), &manager, [&focused](bool value) {
            focused = value;
        });
        QVERIFY(!focused);
        m_accessibility.trustAnswersLate = false;
        Q_EMIT m_accessibility.trustReleased();
        QTRY_COMPARE(focused, std::optional(true));
    }

    void trustPollNoticesTrust()
    {
        AccessibilityManager manager(&m_frontmost, &m_accessibility, &m_keyboard, &m_clipboard);
        QSignalSpy resolved(&manager, &AccessibilityManager::hasResolvedAuthorizationStatusChanged);
        QSignalSpy authorized(&manager, &AccessibilityManager::isAuthorizedChanged);
        QTRY_VERIFY(manager.hasResolvedAuthorizationStatus());
        QVERIFY(!manager.isAuthorized());
        QVERIFY(!manager.isPermissionPolling());

        manager.requestPermission();
        QTRY_VERIFY(manager.isPermissionPolling());
        QCOMPARE(m_accessibility.trustRequests, 1);
        const int checksBefore = m_accessibility.trustChecks;
        m_accessibility.trusted = true;
        QTRY_VERIFY_WITH_TIMEOUT(manager.isAuthorized(), 2500);
        QVERIFY(m_accessibility.trustChecks > checksBefore);
        QVERIFY(!manager.isPermissionPolling());
        QCOMPARE(resolved.count(), 0); // resolved once, at construction; never again
        QCOMPARE(authorized.count(), 1);

        // Withdrawn trust is seen by the next explicit check only.
        m_accessibility.trusted = false;
        QTest::qWait(1200);
        QVERIFY(manager.isAuthorized());
        manager.checkPermission();
        QTRY_VERIFY(!manager.isAuthorized());
        QVERIFY(!manager.isPermissionPolling());
    }

    void requestThatGrantsTrustStopsNothingAndPublishes()
    {
        m_accessibility.requestGrantsTrust = true;
        AccessibilityManager manager(&m_frontmost, &m_accessibility, &m_keyboard, &m_clipboard);
        QTRY_VERIFY(manager.hasResolvedAuthorizationStatus());
        manager.requestPermission();
        QTRY_VERIFY(manager.isAuthorized());
        QVERIFY(!manager.isPermissionPolling());
    }
};

QTEST_GUILESS_MAIN(TestAccessibilityManager)
#include "tst_accessibilitymanager.moc"
