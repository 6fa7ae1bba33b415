// The shortcut card's model against the fake shortcut service: what is stored, grabbed and
// rolled back when the user records, clears, is refused or picks an alert button; the
// suspension of the grabs while recording; and the X key mapping the recorder reads.
#include "core/analyticsmanager.h"
#include "core/shortcutname.h"
#include "fakes/fakeanalyticsclient.h"
#include "fakes/fakeglobalshortcutservice.h"
#include "pages/shortcutrecorder.h"
#include "pages/shortcutrecordermodel.h"
#include "platform/keyboardshortcut.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using K = KeyboardShortcut;
using Mods = KeyboardShortcut::Modifiers;
using GrabStatus = GlobalShortcutService::GrabStatus;

namespace
{
// Shortcuts shared by the tests, each a key code with the modifier flags in stored form; fnF5 is
// also the default the Rig registers.
const KeyboardShortcut fnF5 { 96, K::Function };
const KeyboardShortcut controlSpace { 49, K::Control };
const KeyboardShortcut commandC { 8, K::Command };
const KeyboardShortcut controlC { 8, K::Control };
const KeyboardShortcut controlOptionV { 9, K::Control | K::Option };
const KeyboardShortcut superAltV { 9, K::Command | K::Option };
constexpr quint32 modifierKeyAlone = 200; // the fake's code for a modifier key pressed alone

// Settings go to a temporary ini file shared by the fake shortcut service, and a fake analytics
// client sits behind a real AnalyticsManager. The model is made last in the constructor, after the
// shortcut has been registered and set.
struct Rig {
    QTemporaryDir dir;
    QSettings store { dir.filePath(u"Tavlen.ini"_qs), QSettings::IniFormat };
    FakeAnalyticsClient analyticsClient;
    AnalyticsManager analytics { &analyticsClient };
    FakeGlobalShortcutService shortcuts { &store };
    // A unique_ptr lets destroyingTheModelLiftsTheSuspension destroy the model while the rest of
    // the Rig lives on.
    std::unique_ptr<ShortcutRecorderModel> model;
    // Member initialisers run before the constructor body, so the name is ready when the
    // constructor registers it.
    const QString name = startVoiceRecording().name;

    // registerShortcut gives the name fnF5 as its default, and setShortcut then applies initial,
    // which may be nullopt to start with none. captureCurrentShortcut takes what is set now as the
    // model's last valid shortcut, so with nullopt there is none.
    explicit Rig(std::optional<KeyboardShortcut> initial = fnF5)
    {
        shortcuts.registerShortcut(name, fnF5);
        shortcuts.setShortcut(initial, name);
        model = std::make_unique<ShortcutRecorderModel>(&shortcuts, &analytics);
        model->captureCurrentShortcut();
    }
    ~Rig()
    {
        // Destroys the model first, while the shortcut service and analytics manager it was given
        // still exist.
        model.reset();
    }
    std::optional<KeyboardShortcut> current() const
    {
        return shortcuts.shortcut(name);
    }
    // The user presses keys in the recorder.
    void record(const KeyboardShortcut &shortcut)
    {
        // startRecording suspends every grab, as recordingSuspendsEveryGrab checks, and the
        // presses below go straight to the model.
        model->startRecording();
        QVERIFY(model->recordKeyPress(modifierKeyAlone, 0));
        QVERIFY(model->recording()); // a modifier alone keeps it listening
        // The key code goes with modifiers converted by carbonMask, the form recordKeyPress reads;
        // a non-modifier key ends the recording whether the shortcut is then accepted or refused.
        QVERIFY(model->recordKeyPress(
            quint32(shortcut.keyCode), quint32(GlobalShortcutService::carbonMask(shortcut.modifiers))));
        QVERIFY(!model->recording());
    }
    // Lists the button_name of each "Button Clicked" event in the order sent, so tests can check
    // which alert buttons were reported.
    QStringList buttons() const
    {
        QStringList names;
        for (const auto &event : analyticsClient.events()) {
            if (event.type == u"Button Clicked"_qs) {
                names << event.properties.value(u"button_name"_qs).toString();
            }
        }
        return names;
    }
};
}

class TestShortcutRecorderModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An accepted shortcut is stored, becomes the only grab, is taken as the last valid shortcut,
    // and raises no error.
    void acceptedShortcutIsStoredAndGrabbed()
    {
        Rig rig;
        rig.record(controlOptionV);
        QCOMPARE(rig.current(), std::optional(controlOptionV));
        QCOMPARE(rig.shortcuts.grabbed, QList<KeyboardShortcut> { controlOptionV });
        QCOMPARE(rig.model->lastValidShortcut(), std::optional(controlOptionV));
        QVERIFY(!rig.model->showingShortcutError());
    }

    void refusedShortcutIsNeverGrabbed_data()
    {
        QTest::addColumn<KeyboardShortcut>("refused");
        QTest::newRow("Command+C") << commandC;
        QTest::newRow("Ctrl+C, copy in every application") << controlC;
        QTest::newRow("A without a modifier") << KeyboardShortcut { 0, {} };
    }
    // The connected lambda copies the grab list at each grabStatusChanged, so a refused shortcut
    // grabbed even briefly would be caught, not only at the end.
    void refusedShortcutIsNeverGrabbed()
    {
        QFETCH(KeyboardShortcut, refused);
        Rig rig;
        QList<KeyboardShortcut> everGrabbed;
        connect(&rig.shortcuts, &GlobalShortcutService::grabStatusChanged, this, [&] {
            everGrabbed << rig.shortcuts.grabbed;
        });
        QSignalSpy stored(&rig.shortcuts, &GlobalShortcutService::shortcutChanged);
        rig.record(refused);
        QVERIFY(!everGrabbed.contains(refused));
        QCOMPARE(stored.count(), 0);
        QCOMPARE(rig.current(), std::optional(fnF5));
        QCOMPARE(rig.shortcuts.grabbed, QList<KeyboardShortcut> { fnF5 });
        QVERIFY(rig.model->showingShortcutError());
        // Dereferenced without a check, since each refused row must give an issue; the model must
        // show that issue's warning and suggestion.
        const auto issue = validateShortcut(refused);
        QCOMPARE(rig.model->shortcutErrorMessage(), issue->warning);
        QCOMPARE(rig.model->shortcutSuggestion(), issue->suggestion);
    }

    // After Control+Option+V is accepted, a refused Command+C rolls back to Control+Option+V and
    // not to the registered default.
    void refusalRestoresTheLastAcceptedShortcut()
    {
        Rig rig;
        rig.record(controlOptionV);
        rig.record(commandC);
        QCOMPARE(rig.current(), std::optional(controlOptionV));
    }

    void withoutALastValidShortcutTheDefaultComesBack()
    {
        // The card came on screen while no shortcut was set.
        Rig rig(std::nullopt);
        // With no shortcut set at capture time there is no last valid one, so a refusal falls back
        // to the registered default fnF5 and grabs it again.
        QCOMPARE(rig.model->lastValidShortcut(), std::nullopt);
        rig.record(controlC);
        QCOMPARE(rig.current(), std::optional(fnF5));
        QCOMPARE(rig.shortcuts.grabStatus(rig.name), GrabStatus::grabbed);
    }

    void clearingKeepsTheLastValidShortcut()
    {
        Rig rig;
        // Clearing stores no shortcut and releases the grab, but keeps lastValidShortcut, so a
        // later refusal brings back fnF5.
        rig.model->clearShortcut();
        QCOMPARE(rig.current(), std::nullopt);
        QVERIFY(rig.shortcuts.grabbed.isEmpty());
        QVERIFY(!rig.model->showingShortcutError());
        QCOMPARE(rig.model->lastValidShortcut(), std::optional(fnF5));
        // A refusal after the clearing brings back the shortcut from before it.
        rig.record(commandC);
        QCOMPARE(rig.current(), std::optional(fnF5));
    }

    // The alert's try buttons apply a suggestion without making it the last valid shortcut: after
    // Control+Space, and later fn+F5, a refusal still returns to the recorded Control+Option+V.
    // Each button sends one analytics event, in the order pressed.
    void tryButtonsLeaveTheLastValidShortcut()
    {
        Rig rig;
        rig.record(controlOptionV);
        rig.record(commandC);
        rig.model->applyControlSpace();
        QVERIFY(!rig.model->showingShortcutError());
        QCOMPARE(rig.current(), std::optional(controlSpace));
        QCOMPARE(rig.model->lastValidShortcut(), std::optional(controlOptionV));
        // A later refusal goes back to the recorded shortcut, not to the alert's choice.
        rig.record(commandC);
        rig.model->applyFnF5();
        QCOMPARE(rig.current(), std::optional(fnF5));
        rig.record(commandC);
        // Dismissing the alert restores the last valid shortcut and is reported as the Cancel
        // button.
        rig.model->dismissShortcutError();
        QCOMPARE(rig.current(), std::optional(controlOptionV));
        QCOMPARE(rig.buttons(),
            (QStringList { u"Shortcut Try Control+Space"_qs, u"Shortcut Try fn+F5"_qs, u"Shortcut Cancel"_qs }));
    }

    void shortcutAnotherProgramHoldsIsRolledBack()
    {
        Rig rig;
        // Shortcuts in takenByOthers fail to grab in the fake; Super+Alt+V gets past validation,
        // so the model must catch the failed grab, show alreadyTakenWarning with a suggestion, and
        // restore fnF5 grabbed, leaving the last valid shortcut unchanged.
        rig.shortcuts.takenByOthers << superAltV;
        rig.record(superAltV);
        QVERIFY(rig.model->showingShortcutError());
        QCOMPARE(rig.model->shortcutErrorMessage(), ShortcutRecorderModel::alreadyTakenWarning);
        QVERIFY(!rig.model->shortcutSuggestion().isEmpty());
        QCOMPARE(rig.current(), std::optional(fnF5));
        QCOMPARE(rig.shortcuts.grabStatus(rig.name), GrabStatus::grabbed);
        QCOMPARE(rig.model->lastValidShortcut(), std::optional(fnF5));

        // A suggestion another program holds is rolled back the same way.
        rig.shortcuts.takenByOthers << controlSpace;
        rig.model->applyControlSpace();
        QVERIFY(rig.model->showingShortcutError());
        QCOMPARE(rig.model->shortcutErrorMessage(), ShortcutRecorderModel::alreadyTakenWarning);
        QCOMPARE(rig.current(), std::optional(fnF5));
        QCOMPARE(rig.shortcuts.grabStatus(rig.name), GrabStatus::grabbed);
    }

    void recordingSuspendsEveryGrab()
    {
        Rig rig;
        rig.model->startRecording();
        QVERIFY(rig.shortcuts.grabsSuspended());
        QVERIFY(rig.shortcuts.grabbed.isEmpty());
        // Escape cancels: nothing changes and the shortcut is grabbed again.
        QVERIFY(rig.model->recordKeyPress(53, 0));
        QVERIFY(!rig.model->recording());
        QVERIFY(!rig.shortcuts.grabsSuspended());
        QCOMPARE(rig.current(), std::optional(fnF5));
        QCOMPARE(rig.shortcuts.grabbed, QList<KeyboardShortcut> { fnF5 });
        QVERIFY(!rig.model->showingShortcutError());
        // Presses outside a recording are not the recorder's.
        QVERIFY(!rig.model->recordKeyPress(9, 0x1800));
    }

    void destroyingTheModelLiftsTheSuspension()
    {
        Rig rig;
        rig.model->startRecording();
        // Destroying the model mid-recording must lift the suspension and grab fnF5 again.
        rig.model.reset();
        QVERIFY(!rig.shortcuts.grabsSuspended());
        QCOMPARE(rig.shortcuts.grabbed, QList<KeyboardShortcut> { fnF5 });
    }

    void destroyingTheRecorderLiftsTheSuspension()
    {
        Rig rig;
        auto recorder = std::make_unique<ShortcutRecorder>();
        recorder->setModel(rig.model.get());
        recorder->start();
        QVERIFY(recorder->recording());
        QVERIFY(rig.shortcuts.grabsSuspended());
        // Destroying the recorder must also end the model's recording, not just lift the
        // suspension.
        recorder.reset(); // the page was left mid-recording
        QVERIFY(!rig.model->recording());
        QVERIFY(!rig.shortcuts.grabsSuspended());
        QCOMPARE(rig.shortcuts.grabbed, QList<KeyboardShortcut> { fnF5 });
    }

    // A recorder handed another model mid-recording must not leave the first one suspending
    // every grab with no recorder on it.
    void replacingTheModelEndsItsRecording()
    {
        Rig rig;
        ShortcutRecorder recorder;
        recorder.setModel(rig.model.get());
        recorder.start();
        QVERIFY(rig.shortcuts.grabsSuspended());
        // A null model still ends the recording on the model it replaces.
        recorder.setModel(nullptr);
        QVERIFY(!recorder.recording());
        QVERIFY(!rig.model->recording());
        QVERIFY(!rig.shortcuts.grabsSuspended());
    }

    void hidingTheRecorderEndsTheRecording()
    {
        Rig rig;
        ShortcutRecorder recorder;
        recorder.setModel(rig.model.get());
        recorder.start();
        // Hiding the recorder while it records must lift the suspension on the model's service.
        recorder.setVisible(false);
        QVERIFY(!rig.shortcuts.grabsSuspended());
    }

    // The recorder's reverse of the grab's key table: X keysyms (a keycode's row of the mapping)
    // and modifier state to the stored form.
    void x11KeyPressMapsToTheStoredForm_data()
    {
        // Each row is the keysym list of one keycode, an X modifier state, and the expected stored
        // shortcut or nullopt.
        QTest::addColumn<QList<uint>>("keysyms");
        QTest::addColumn<uint>("state");
        QTest::addColumn<std::optional<KeyboardShortcut>>("expected");
        // These are the standard X modifier mask bits; the row labels map mod4 to Command and mod1
        // to Option, and lock and mod2 must add nothing.
        constexpr uint shift = 1, lock = 2, control = 4, mod1 = 8, mod2 = 16, mod4 = 64;
        const auto shortcut = [](int key, Mods mods) {
            return std::optional(KeyboardShortcut { key, mods });
        };
        QTest::newRow("Super+Alt+v: Super is Command, Alt is Option")
            << QList<uint> { 'v', 'V' } << (mod4 | mod1) << shortcut(9, K::Command | K::Option);
        QTest::newRow("Ctrl+c") << QList<uint> { 'c', 'C' } << control << shortcut(8, K::Control);
        // The row holds the slash keysym and its shifted form, and the expected key is the
        // slash's, with Shift kept as a modifier.
        QTest::newRow("Shift+slash reads the unshifted key")
            << QList<uint> { '/', '?' } << (shift | control) << shortcut(44, K::Shift | K::Control);
        QTest::newRow("NumLock and CapsLock are no modifiers")
            << QList<uint> { 'k', 'K' } << (mod2 | lock | mod4) << shortcut(40, K::Command);
        QTest::newRow("Super+F5") << QList<uint> { 0xffc2 } << mod4 << shortcut(96, K::Command);
        QTest::newRow("F8 alone") << QList<uint> { 0xffc5 } << 0u << shortcut(100, {});
        QTest::newRow("Escape") << QList<uint> { 0xff1b } << 0u << shortcut(53, {});
        QTest::newRow("BackSpace is the Delete key") << QList<uint> { 0xff08 } << control << shortcut(51, K::Control);
        QTest::newRow("Up arrow") << QList<uint> { 0xff52 } << control << shortcut(126, K::Control);
        // The label names the row's first keysym KP_Next, and the stored key 85 must still be
        // found for this row, with Super as Command and Shift kept.
        QTest::newRow("keypad 3 behind KP_Next")
            << QList<uint> { 0xff9b, 0xffb3 } << (mod4 | shift) << shortcut(85, K::Command | K::Shift);
        QTest::newRow("space") << QList<uint> { ' ' } << control << shortcut(49, K::Control);
        // A modifier key alone gives no shortcut, as a lone modifier in the recorder keeps it
        // listening.
        QTest::newRow("Super_L alone") << QList<uint> { 0xffeb } << 0u << std::optional<KeyboardShortcut>();
        QTest::newRow("Alt_L with Meta_L")
            << QList<uint> { 0xffe9, 0xffe7 } << mod1 << std::optional<KeyboardShortcut>();
        // A keysym with no stored form gives nullopt rather than a guessed key.
        QTest::newRow("a key without a stored form")
            << QList<uint> { 0x1008ff13 } << 0u << std::optional<KeyboardShortcut>();
    }
    void x11KeyPressMapsToTheStoredForm()
    {
        QFETCH(QList<uint>, keysyms);
        QFETCH(uint, state);
        QFETCH(std::optional<KeyboardShortcut>, expected);
        // The function takes uint32_t keysyms and a 16-bit state, so the test data is converted to
        // those types.
        const QList<uint32_t> row(keysyms.cbegin(), keysyms.cend());
        QCOMPARE(shortcutForX11Keysyms(row, uint16_t(state)), expected);
        if (expected) {
            // And back: what is recorded is what the grab takes.
            const KeyCodeRow *key = keyCodeRow(expected->keyCode);
            QVERIFY(key);
            QVERIFY(row.contains(key->keysym));
        }
    }
};

// Unlike the other page tests this uses QTEST_MAIN, which sets up a GUI application object rather
// than a core one.
QTEST_MAIN(TestShortcutRecorderModel)
#include "tst_shortcutrecordermodel.moc"
