/*
 * Exercises GlobalShortcutService through its fake, which records the keys currently grabbed,
 * simulates presses and releases, and lets a test force the grab outcome, mark keys as taken by
 * other programs and count grab attempts. Every test builds its own QSettings file, then calls
 * registerShortcut with the fn+F5 default before it presses keys or changes the shortcut. The rows
 * cover converting Carbon modifier masks, storing a shortcut as JSON under settingsKey, falling
 * back to the default on a bad stored value, and turning auto-repeat into one down and one up.
 * Other rows cover regrabbing a held key, retrying taken keys on a timer, and suspending grabs.
 */
#include "fakes/fakeglobalshortcutservice.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using Mods = KeyboardShortcut::Modifiers;
using GrabStatus = GlobalShortcutService::GrabStatus;

class TestGlobalShortcutService : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // This name is what the service registers under; the settings key for the stored value is
    // derived from it by settingsKey.
    const QString m_name = u"startVoiceRecording"_qs;
    const KeyboardShortcut m_fnF5 { 96, KeyboardShortcut::Function };
    const KeyboardShortcut m_controlSpace { 49, KeyboardShortcut::Control };

    // Gives one settings file per test function and data tag, with spaces turned into underscores,
    // so rows never share stored values. For example, row "control space" of
    // changesSurviveARestart uses changesSurviveARestart-control_space.ini, which both halves of
    // that test reopen.
    QString file() const
    {
        return m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u"-"_qs
            + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + u".ini"_qs);
    }

private Q_SLOTS:
    void carbonMaskConverts_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<Mods>("modifiers");
        QTest::newRow("none") << 0 << Mods();
        QTest::newRow("command") << 0x100 << Mods(KeyboardShortcut::Command);
        QTest::newRow("shift") << 0x200 << Mods(KeyboardShortcut::Shift);
        QTest::newRow("option") << 0x800 << Mods(KeyboardShortcut::Option);
        QTest::newRow("control") << 0x1000 << Mods(KeyboardShortcut::Control);
        QTest::newRow("function") << 0x20000 << Mods(KeyboardShortcut::Function);
        // 0xb00 is 0x100 + 0x200 + 0x800, the command, shift and option bits from the rows above,
        // combined.
        QTest::newRow("command option shift")
            << 0xb00 << (KeyboardShortcut::Command | KeyboardShortcut::Option | KeyboardShortcut::Shift);
    }
    void carbonMaskConverts()
    {
        QFETCH(int, mask);
        QFETCH(Mods, modifiers);
        // Each row is checked in both directions, so conversion must round-trip exactly.
        QCOMPARE(GlobalShortcutService::modifiersFromCarbon(mask), modifiers);
        QCOMPARE(GlobalShortcutService::carbonMask(modifiers), mask);
    }

    // Only one direction is checked here: 0x500 reads back as Command alone, since the extra bit
    // maps to no modifier.
    void unknownCarbonBitsAreIgnored()
    {
        // alphaLock (0x400) and right-hand bits are no modifiers of a shortcut.
        QCOMPARE(GlobalShortcutService::modifiersFromCarbon(0x400 | 0x100), Mods(KeyboardShortcut::Command));
    }

    void defaultIsStoredInTheCarbonForm()
    {
        QSettings store(file(), QSettings::IniFormat);
        FakeGlobalShortcutService service(&store);
        // Nothing is stored yet, so registering adopts the default and grabs it.
        service.registerShortcut(m_name, m_fnF5);
        QCOMPARE(service.shortcut(m_name), std::optional(m_fnF5));
        QCOMPARE(service.grabStatus(m_name), GrabStatus::grabbed);
        // The stored value is read through a separate QSettings object, and 131072 is 0x20000, the
        // Function bit from carbonMaskConverts.
        QSettings reread(file(), QSettings::IniFormat);
        const QString stored = reread.value(GlobalShortcutService::settingsKey(m_name)).toString();
        QVERIFY2(stored.contains(u"\"carbonKeyCode\":96"_qs) && stored.contains(u"\"carbonModifiers\":131072"_qs),
            qPrintable(stored));
    }

    void changesSurviveARestart_data()
    {
        QTest::addColumn<std::optional<KeyboardShortcut>>("chosen");
        QTest::newRow("control space") << std::optional(m_controlSpace);
        QTest::newRow("command option shift k") << std::optional(
            KeyboardShortcut { 40, KeyboardShortcut::Command | KeyboardShortcut::Option | KeyboardShortcut::Shift });
        // A cleared shortcut must be stored as cleared, otherwise the restart below would bring
        // back the fn+F5 default.
        QTest::newRow("cleared stays cleared, not the default") << std::optional<KeyboardShortcut>();
    }
    void changesSurviveARestart()
    {
        QFETCH(std::optional<KeyboardShortcut>, chosen);
        {
            QSettings store(file(), QSettings::IniFormat);
            FakeGlobalShortcutService service(&store);
            service.registerShortcut(m_name, m_fnF5);
            QSignalSpy changed(&service, &GlobalShortcutService::shortcutChanged);
            // setShortcut takes the shortcut first and the name second, and must emit
            // shortcutChanged exactly once.
            service.setShortcut(chosen, m_name);
            QCOMPARE(changed.count(), 1);
            // The default is ungrabbed, and only the new choice is grabbed, or nothing once
            // cleared.
            QCOMPARE(service.grabbed.contains(m_fnF5), false);
            QCOMPARE(service.grabbed.count(), chosen ? 1 : 0);
        }
        QSettings store(file(), QSettings::IniFormat);
        FakeGlobalShortcutService service(&store);
        // After the restart the same default is passed, yet the stored choice must win over it.
        service.registerShortcut(m_name, m_fnF5);
        QCOMPARE(service.shortcut(m_name), chosen);
        QCOMPARE(service.grabStatus(m_name), chosen ? GrabStatus::grabbed : GrabStatus::notGrabbed);
    }

    void resetRestoresTheDefault()
    {
        QSettings store(file(), QSettings::IniFormat);
        FakeGlobalShortcutService service(&store);
        service.registerShortcut(m_name, m_fnF5);
        service.setShortcut(std::nullopt, m_name);
        // reset takes a list of names and brings back the default even after a clear, grabbing it
        // again as the only grabbed key.
        service.reset({ m_name });
        QCOMPARE(service.shortcut(m_name), std::optional(m_fnF5));
        QCOMPARE(service.grabbed, QList<KeyboardShortcut> { m_fnF5 });
    }

    void malformedStoredValueFallsBackToTheDefault_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not json") << u"F5"_qs;
        // A key code of 4096 or -3 is refused, and a value with no modifiers field is refused as a
        // whole rather than read as zero modifiers.
        QTest::newRow("key code out of range") << u"{\"carbonKeyCode\":4096,\"carbonModifiers\":0}"_qs;
        QTest::newRow("negative key code") << u"{\"carbonKeyCode\":-3,\"carbonModifiers\":0}"_qs;
        QTest::newRow("missing modifiers") << u"{\"carbonKeyCode\":9}"_qs;
    }
    void malformedStoredValueFallsBackToTheDefault()
    {
        QFETCH(QString, stored);
        QSettings store(file(), QSettings::IniFormat);
        // The bad value is written before the service is built, so registering is what first reads
        // it.
        store.setValue(GlobalShortcutService::settingsKey(m_name), stored);
        FakeGlobalShortcutService service(&store);
        service.registerShortcut(m_name, m_fnF5);
        QCOMPARE(service.shortcut(m_name), std::optional(m_fnF5));
    }

    void heldKeyGivesOneDownAndOneUp()
    {
        QSettings store(file(), QSettings::IniFormat);
        FakeGlobalShortcutService service(&store);
        service.registerShortcut(m_name, m_fnF5);
        // The handlers live as long as this context object.
        QObject context;
        QStringList calls;
        service.onKeyDown(m_name, &context, [&] {
            calls << u"down"_qs;
        });
        service.onKeyUp(m_name, &context, [&] {
            calls << u"up"_qs;
        });
        // A handler registered under another name must never fire for this shortcut's key.
        service.onKeyDown(u"other"_qs, &context, [&] {
            calls << u"other"_qs;
        });
        // Five presses while held and two releases must still give just one down and one up.
        for (int i = 0; i < 5; ++i) {
            service.press(m_fnF5); // auto-repeat
        }
        service.release(m_fnF5);
        service.release(m_fnF5);
        QCOMPARE(calls, (QStringList { u"down"_qs, u"up"_qs }));
    }

    // Hold to speak: a remap that moves the held shortcut's key grabs it again where it now is,
    // and the press ends at the key's real release, once, however the new grab went.
    void heldPressOutlastsARegrabOfItsKey_data()
    {
        QTest::addColumn<GrabStatus>("whereItMoved");
        QTest::newRow("grabbed again") << GrabStatus::grabbed;
        QTest::newRow("another program holds it where it moved") << GrabStatus::alreadyTaken;
        QTest::newRow("no longer on the keyboard") << GrabStatus::unavailable;
    }
    // The key is held first, then keysMoved forces a regrab while the press is still going on.
    void heldPressOutlastsARegrabOfItsKey()
    {
        QFETCH(GrabStatus, whereItMoved);
        QSettings store(file(), QSettings::IniFormat);
        FakeGlobalShortcutService service(&store);
        service.registerShortcut(m_name, m_fnF5);
        QSignalSpy down(&service, &GlobalShortcutService::keyDown);
        QSignalSpy up(&service, &GlobalShortcutService::keyUp);
        service.press(m_fnF5);
        QCOMPARE(down.count(), 1);

        // The taken case is simulated through takenByOthers; the other outcomes through
        // grabResult.
        if (whereItMoved == GrabStatus::alreadyTaken) {
            service.takenByOthers = { m_fnF5 };
        } else {
            service.grabResult = whereItMoved;
        }
        service.keysMoved({ m_fnF5 });
        QCOMPARE(service.grabStatus(m_name), whereItMoved);
        // The regrab emits no keyUp, so the press is not cut short when the key's grab moves.
        QCOMPARE(up.count(), 0);
        service.press(m_fnF5); // auto-repeat
        service.release(m_fnF5);
        // The real release ends the press once, and a second release adds nothing, whatever became
        // of the grab.
        QCOMPARE(up.count(), 1);
        service.release(m_fnF5);
        QCOMPARE(up.count(), 1);
        QCOMPARE(down.count(), 1);
        // Only after a successful regrab does a fresh press start a new down and up pair.
        if (whereItMoved == GrabStatus::grabbed) {
            service.press(m_fnF5);
            service.release(m_fnF5);
            QCOMPARE(down.count(), 2);
            QCOMPARE(up.count(), 2);
        }
    }

    void handlersStopWithTheirContext()
    {
        QSettings store(file(), QSettings::IniFormat);
        FakeGlobalShortcutService service(&store);
        service.registerShortcut(m_name, m_fnF5);
        int calls = 0;
        {
            // The context is destroyed when the block ends, so the handler must never run
            // afterwards.
            QObject context;
            service.onKeyDown(m_name, &context, [&] {
                ++calls;
            });
        }
        service.press(m_fnF5);
        QCOMPARE(calls, 0);
    }

    void oldKeysStopFiringAfterAChange()
    {
        QSettings store(file(), QSettings::IniFormat);
        FakeGlobalShortcutService service(&store);
        service.registerShortcut(m_name, m_fnF5);
        QSignalSpy down(&service, &GlobalShortcutService::keyDown);
        service.setShortcut(m_controlSpace, m_name);
        // After a change the old key is ignored and only the new one fires.
        service.press(m_fnF5);
        QCOMPARE(down.count(), 0);
        service.press(m_controlSpace);
        QCOMPARE(down.count(), 1);
    }

    void takenKeysAreReported()
    {
        QSettings store(file(), QSettings::IniFormat);
        FakeGlobalShortcutService service(&store);
        // The outcome is forced before registering, so the first grab already fails.
        service.grabResult = GrabStatus::alreadyTaken;
        QSignalSpy failed(&service, &GlobalShortcutService::grabFailed);
        service.registerShortcut(m_name, m_fnF5);
        QCOMPARE(failed.count(), 1);
        // grabFailed's second argument carries the grab status.
        QCOMPARE(failed.at(0).at(1).value<GrabStatus>(), GrabStatus::alreadyTaken);
        QCOMPARE(service.grabStatus(m_name), GrabStatus::alreadyTaken);
        // Setting the same keys again retries once the other program let go.
        service.grabResult = GrabStatus::grabbed;
        // Setting the same keys again must try the grab again rather than skip it as unchanged.
        service.setShortcut(m_fnF5, m_name);
        QCOMPARE(service.grabStatus(m_name), GrabStatus::grabbed);
    }

    // X tells no one when another program lets go of a grab: a taken shortcut is tried again, on
    // a timer that runs only while something is taken, and reported once.
    void takenShortcutIsTakenOnceFree_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<GrabStatus>("status");
        QTest::addColumn<bool>("retrying");
        // The "then" value picks what happens after the key is found taken: free, wait, change,
        // clear or suspend.
        QTest::newRow("the other program lets go: taken by the retry") << u"free"_qs << GrabStatus::grabbed << false;
        QTest::newRow("still taken: tried again, reported once") << u"wait"_qs << GrabStatus::alreadyTaken << true;
        QTest::newRow("another shortcut chosen: the retry stops") << u"change"_qs << GrabStatus::grabbed << false;
        QTest::newRow("shortcut cleared: the retry stops") << u"clear"_qs << GrabStatus::notGrabbed << false;
        QTest::newRow("grabs suspended: the retry stops") << u"suspend"_qs << GrabStatus::notGrabbed << false;
    }
    void takenShortcutIsTakenOnceFree()
    {
        QFETCH(QString, then);
        QFETCH(GrabStatus, status);
        QFETCH(bool, retrying);
        QSettings store(file(), QSettings::IniFormat);
        FakeGlobalShortcutService service(&store);
        // The retry timer is found by its object name, so the service must give it exactly this
        // name.
        auto *retry = service.findChild<QTimer *>(u"takenShortcutRetry"_qs);
        QVERIFY(retry);
        QSignalSpy failed(&service, &GlobalShortcutService::grabFailed);
        // A free shortcut is registered first under another name, so it is never taken and the
        // timer stays idle.
        service.registerShortcut(u"free"_qs, m_controlSpace);
        QVERIFY(!retry->isActive());
        service.takenByOthers = { m_fnF5 };
        service.registerShortcut(m_name, m_fnF5);
        QCOMPARE(service.grabStatus(m_name), GrabStatus::alreadyTaken);
        QVERIFY(retry->isActive());
        QCOMPARE(retry->interval(), GlobalShortcutService::takenRetryMs);
        // Attempts are counted now so that the wait row can tell later retries apart.
        const int attempts = service.grabAttempts;

        if (then == u"free"_qs) {
            service.takenByOthers.clear();
            // Three intervals allow for the timer's retry; the key must then be live, so a press
            // fires.
            QTRY_COMPARE_WITH_TIMEOUT(service.grabStatus(m_name), status, 3 * GlobalShortcutService::takenRetryMs);
            QSignalSpy down(&service, &GlobalShortcutService::keyDown);
            service.press(m_fnF5);
            QCOMPARE(down.count(), 1);
        } else if (then == u"wait"_qs) {
            // At least two more attempts within five intervals, while grabFailed stays at one.
            QTRY_VERIFY_WITH_TIMEOUT(service.grabAttempts >= attempts + 2, 5 * GlobalShortcutService::takenRetryMs);
        } else if (then == u"change"_qs) {
            // A different key with Function is grabbed right away, and the retry must stop.
            service.setShortcut(KeyboardShortcut { 100, KeyboardShortcut::Function }, m_name);
        } else if (then == u"clear"_qs) {
            service.setShortcut(std::nullopt, m_name);
        } else {
            service.setGrabsSuspended(true);
        }
        QCOMPARE(service.grabStatus(m_name), status);
        QCOMPARE(retry->isActive(), retrying);
        // Across all rows the taken key is reported once, never again by retries.
        QCOMPARE(failed.count(), 1);
        // Only suspending also releases the other, free shortcut.
        QCOMPARE(service.grabStatus(u"free"_qs), then == u"suspend"_qs ? GrabStatus::notGrabbed : GrabStatus::grabbed);
    }

    void suspendingReleasesTheKeysAndEndsAPress()
    {
        QSettings store(file(), QSettings::IniFormat);
        FakeGlobalShortcutService service(&store);
        service.registerShortcut(m_name, m_fnF5);
        QSignalSpy up(&service, &GlobalShortcutService::keyUp);
        service.press(m_fnF5);
        // Suspending while the key is held must emit keyUp and release every grab.
        service.setGrabsSuspended(true);
        QCOMPARE(up.count(), 1);
        QVERIFY(service.grabbed.isEmpty());
        // A recording made while suspended is grabbed only once the recorder lets go.
        service.setShortcut(m_controlSpace, m_name);
        QVERIFY(service.grabbed.isEmpty());
        // Ending the suspension grabs the recorded shortcut, not the earlier default.
        service.setGrabsSuspended(false);
        QCOMPARE(service.grabbed, QList<KeyboardShortcut> { m_controlSpace });
    }
};

// No GUI is needed; only the event loop for timers and QTRY waits.
QTEST_GUILESS_MAIN(TestGlobalShortcutService)
#include "tst_globalshortcutservice.moc"
