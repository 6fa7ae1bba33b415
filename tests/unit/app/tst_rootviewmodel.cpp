/*
 * Tests how the root view model chooses between the permissions, sign-in and main screens. The
 * choice depends on three permission values, whether their statuses are initialized and resolved,
 * the stored hasCompletedPermissions flag and whether sign-in is wanted. Each test seeds that flag
 * in a new ini file inside a temporary directory and wraps it in a new AppState, so nothing
 * carries over between tests. The model changes the flag later, not while it handles a
 * notification. The tests therefore check the flag right after publishing and again after the
 * event loop has run, comparing the AppState, its change signal and the stored file.
 */
#include "rootviewmodel.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using Screen = RootViewModel::ScreenChoice;

class TestRootViewModel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Increased for each new state, so each AppState gets its own file: root-1.conf, root-2.conf
    // and so on.
    int m_fileCounter = 0;
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<AppState> m_state;

    // The old state is destroyed before its store is replaced, because the AppState is built on
    // that store's pointer and must not outlive it.
    void makeState(bool storedFlag)
    {
        m_state.reset();
        m_store = std::make_unique<QSettings>(
            m_dir.filePath(QStringLiteral("root-%1.conf").arg(++m_fileCounter)), QSettings::IniFormat);
        // The flag is written before the AppState is created, so the state starts from this value.
        m_store->setValue(AppState::hasCompletedPermissionsKey, storedFlag);
        m_state = std::make_unique<AppState>(m_store.get());
    }

    // The dictation controller and the accessibility manager as they publish at start:
    // the permission values first, then their statuses resolve.
    static void publish(
        RootViewModel &model, bool microphone, bool speech, bool accessibility, bool initialized, bool resolved)
    {
        // The permission values are set first and the two status flags last, as at start-up.
        model.setMicrophoneAuthorized(microphone);
        model.setSpeechAuthorized(speech);
        model.setAccessibilityAuthorized(accessibility);
        model.setHasInitializedAuthorizationStatus(initialized);
        model.setHasResolvedAuthorizationStatus(resolved);
    }

    // Runs the event loop twice, so work the model has queued, such as the deferred flag write, is
    // done before the next checks.
    void settle() const
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void screenChoice_data()
    {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("speech");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("initialized");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<bool>("storedFlag");
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<Screen>("firstScreen");
        QTest::addColumn<bool>("flagAfter");
        QTest::addColumn<Screen>("screenAfter");

        // Columns, in order: microphone, speech, accessibility, initialized, resolved, stored
        // flag, sign-in, first screen, flag after settling, screen after settling. Here all three
        // are granted and both statuses resolved, but the stored flag is false, so the permissions
        // screen shows first; after settling the flag is written true and the main screen appears.
        QTest::newRow("all granted, stored false: permission screen until the flag is written")
            << true << true << true << true << true << false << false << Screen::permissions << true << Screen::main;
        QTest::newRow("all granted, stored false, sign-in wanted: then the sign-in screen")
            << true << true << true << true << true << false << true << Screen::permissions << true << Screen::signIn;
        // With neither status resolved nothing is judged yet: a stored false still gives the main
        // screen and nothing is written.
        QTest::newRow("all granted, stored false, nothing resolved: main window, no write")
            << true << true << true << false << false << false << false << Screen::main << false << Screen::main;
        // One resolved status is not enough to act on a missing permission, so the screen stays
        // main and the stored true is kept.
        QTest::newRow("microphone missing, only dictation status resolved: no change, no write")
            << false << true << true << true << false << true << false << Screen::main << true << Screen::main;
        QTest::newRow("microphone missing, only accessibility status resolved: no change, no write")
            << false << true << true << false << true << true << false << Screen::main << true << Screen::main;
        QTest::newRow("microphone missing, stored true: permission screen and flag false")
            << false << true << true << true << true << true << false << Screen::permissions << false
            << Screen::permissions;
        QTest::newRow("speech missing, stored true: permission screen and flag false")
            << true << false << true << true << true << true << false << Screen::permissions << false
            << Screen::permissions;
        QTest::newRow("accessibility missing, stored true: permission screen and flag false")
            << true << true << false << true << true << true << false << Screen::permissions << false
            << Screen::permissions;
        QTest::newRow("all missing, stored false: permission screen, no write")
            << false << false << false << true << true << false << false << Screen::permissions << false
            << Screen::permissions;
        // A missing permission takes precedence over sign-in: the permissions screen shows and the
        // flag is written false.
        QTest::newRow("permission missing beats sign-in") << false << true << true << true << true << false << true
                                                          << Screen::permissions << false << Screen::permissions;
        QTest::newRow("all granted, stored true: main window")
            << true << true << true << true << true << true << false << Screen::main << true << Screen::main;
        QTest::newRow("all granted, stored true, sign-in wanted: sign-in screen")
            << true << true << true << true << true << true << true << Screen::signIn << true << Screen::signIn;
        // Sign-in shows even before any status has resolved, and the flag stays untouched.
        QTest::newRow("unresolved, sign-in wanted: sign-in screen")
            << false << false << false << false << false << false << true << Screen::signIn << false << Screen::signIn;
    }
    void screenChoice()
    {
        QFETCH(bool, microphone);
        QFETCH(bool, speech);
        QFETCH(bool, accessibility);
        QFETCH(bool, initialized);
        QFETCH(bool, resolved);
        QFETCH(bool, storedFlag);
        QFETCH(bool, signIn);
        QFETCH(Screen, firstScreen);
        QFETCH(bool, flagAfter);
        QFETCH(Screen, screenAfter);

        makeState(storedFlag);
        RootViewModel model;
        model.setAppState(m_state.get());
        model.setShouldShowSignIn(signIn);
        // The spy is created after the store is seeded, so it counts only writes made by the
        // model.
        QSignalSpy writes(m_state.get(), &AppState::hasCompletedPermissionsChanged);
        publish(model, microphone, speech, accessibility, initialized, resolved);

        QCOMPARE(model.screen(), firstScreen);
        // The write is a task of its own, never done inside the notification.
        QCOMPARE(m_state->hasCompletedPermissions(), storedFlag);
        settle();
        QCOMPARE(m_state->hasCompletedPermissions(), flagAfter);
        // The change signal fires exactly once when the flag really changes, and not at all when
        // the new value equals the stored one.
        QCOMPARE(writes.count(), flagAfter == storedFlag ? 0 : 1);
        QCOMPARE(model.screen(), screenAfter);
        // Checks that the value reached the settings file itself, not just the AppState.
        QCOMPARE(m_store->value(AppState::hasCompletedPermissionsKey).toBool(), flagAfter);
    }

    void permissionLostWhileRunning()
    {
        makeState(true);
        RootViewModel model;
        model.setAppState(m_state.get());
        publish(model, true, true, true, true, true);
        settle();
        QCOMPARE(model.screen(), Screen::main);

        QSignalSpy screens(&model, &RootViewModel::screenChanged);
        model.setMicrophoneAuthorized(false);
        // The screen changes at once, while the flag stays true until the deferred write has run,
        // which QTRY_VERIFY waits for.
        QCOMPARE(model.screen(), Screen::permissions);
        QVERIFY(m_state->hasCompletedPermissions());
        QTRY_VERIFY(!m_state->hasCompletedPermissions());
        // The ini store holds the flag as the text "false".
        QCOMPARE(m_store->value(AppState::hasCompletedPermissionsKey).toString(), u"false"_qs);

        // Granting it again brings the main window back once the flag is written.
        model.setMicrophoneAuthorized(true);
        QTRY_VERIFY(m_state->hasCompletedPermissions());
        QCOMPARE(model.screen(), Screen::main);
        // Exactly two screen changes: main to permissions, then back to main.
        QCOMPARE(screens.count(), 2);
    }

    void lastPermissionGrantedOnPermissionScreen_data()
    {
        QTest::addColumn<QString>("granted");
        QTest::newRow("microphone") << u"microphone"_qs;
        QTest::newRow("speech") << u"speech"_qs;
        QTest::newRow("accessibility is noticed at once too") << u"accessibility"_qs;
    }
    void lastPermissionGrantedOnPermissionScreen()
    {
        QFETCH(QString, granted);
        makeState(false);
        RootViewModel model;
        model.setAppState(m_state.get());
        // Exactly one permission is false in each row; for example, "speech" publishes microphone
        // true, speech false and accessibility true.
        publish(model, granted != u"microphone", granted != u"speech", granted != u"accessibility", true, true);
        settle();
        QCOMPARE(model.screen(), Screen::permissions);

        if (granted == u"microphone") {
            model.setMicrophoneAuthorized(true);
        } else if (granted == u"speech") {
            model.setSpeechAuthorized(true);
        } else {
            model.setAccessibilityAuthorized(true);
        }
        // Granting the last missing permission leads to the flag being written true and then to
        // the main screen.
        QTRY_VERIFY(m_state->hasCompletedPermissions());
        QCOMPARE(model.screen(), Screen::main);
    }

    void finalButtonLeavesPermissionScreen()
    {
        // All granted but the flag false (statuses already resolved and unchanged): the permission
        // screen's final button sets the flag, and the next evaluation shows the main window.
        makeState(false);
        RootViewModel model;
        publish(model, true, true, true, true, true);
        QSignalSpy screens(&model, &RootViewModel::screenChanged);
        // The state is attached after the statuses, so attaching it triggers the first evaluation:
        // all granted but the flag false gives the permissions screen.
        model.setAppState(m_state.get());
        QCOMPARE(model.screen(), Screen::permissions);
        m_state->setHasCompletedPermissions(true);
        // Setting the flag re-evaluates the screen at once, with no settle needed.
        QCOMPARE(model.screen(), Screen::main);
        settle();
        // Settling afterwards changes nothing, so no queued write undoes the flag.
        QCOMPARE(model.screen(), Screen::main);
        QVERIFY(m_state->hasCompletedPermissions());
    }

    void stateAttachedAfterStatusesResolved()
    {
        makeState(true);
        RootViewModel model;
        publish(model, false, true, true, true, true);
        // Attaching a state after the statuses have resolved still acts on the missing microphone:
        // the stored true is cleared later.
        model.setAppState(m_state.get());
        QCOMPARE(model.screen(), Screen::permissions);
        QTRY_VERIFY(!m_state->hasCompletedPermissions());
    }

    void signInFollowsAccount()
    {
        makeState(true);
        RootViewModel model;
        model.setAppState(m_state.get());
        publish(model, true, true, true, true, true);
        QSignalSpy screens(&model, &RootViewModel::screenChanged);
        model.setShouldShowSignIn(true);
        QCOMPARE(model.screen(), Screen::signIn);
        // Setting the same value again emits no further change, so the count stays at 1.
        model.setShouldShowSignIn(true);
        QCOMPARE(screens.count(), 1);
        model.setShouldShowSignIn(false);
        QCOMPARE(model.screen(), Screen::main);
        QCOMPARE(screens.count(), 2);
    }

    void refreshAsksForStatus()
    {
        RootViewModel model;
        QSignalSpy refresh(&model, &RootViewModel::permissionStatusRefreshRequested);
        // Each call emits the request signal once; the model itself does not fetch any status.
        model.refreshPermissionStatus();
        QCOMPARE(refresh.count(), 1);
    }

    void stateGoneBeforeTheWrite()
    {
        makeState(true);
        RootViewModel model;
        model.setAppState(m_state.get());
        publish(model, false, true, true, true, true);
        m_state.reset(); // the scheduled write must not touch a deleted state
        // Passes if settling after the state is gone does not crash and the screen stays on
        // permissions.
        settle();
        QCOMPARE(model.screen(), Screen::permissions);
    }
};

// Runs under QCoreApplication; these tests need no GUI.
QTEST_GUILESS_MAIN(TestRootViewModel)
#include "tst_rootviewmodel.moc"
