// The composition root over fakes: the start-up's order, the services' wiring, the root view's
// bindings, the shared instances the views reach; and the account view model's guest bootstrap.
#include "account/authviewmodel.h"
#include "core/analyticsmanager.h"
#include "core/appstate.h"
#include "core/settingsmanager.h"
#include "dependencycontainer.h"
#include "dictation/insertion/accessibilitymanager.h"
#include "dictation/overlay/overlaymanager.h"
#include "dictation/session/audiomanager.h"
#include "fakes/fakeplatform.h"
#include "rootviewmodel.h"
#include "text/servicemanager.h"
#include "text/textprocessor.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

// Each test builds DefaultDependencyContainer over a fresh FakePlatform's backends and checks what
// the fakes recorded.
class TestDependencyContainer : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePlatform> m_platform;

private Q_SLOTS:
    // A new platform per test, so registerCalls and the guest numbering ("guest-1", "guest-2")
    // start over.
    void init()
    {
        m_platform = std::make_unique<FakePlatform>();
    }

    void cleanup()
    {
        m_platform.reset();
    }

    // The first steps run at once, in order; the model work waits, off the path to the window.
    void startUpRunsItsStepsAndDelaysTheModelWork()
    {
        QElapsedTimer clock;
        clock.start();
        // Construction alone runs the immediate steps before any event loop: identity configured
        // and login item registered once.
        DefaultDependencyContainer container(m_platform->backends());
        QSignalSpy finished(&container, &DefaultDependencyContainer::startupTaskFinished);
        QVERIFY(m_platform->identity.isConfigured());
        QCOMPARE(m_platform->loginItem.registerCalls, 1);
        // None finished right after construction, so the model work is queued rather than run
        // inline.
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(5000));
        // A coarse timer (Qt's default) may fire up to 5 % early: 497 ms was seen.
        QVERIFY2(clock.elapsed() >= DefaultDependencyContainer::startupTaskDelay.count() * 95 / 100,
            qPrintable(QString::number(clock.elapsed())));
    }

    void servicesProviderIsPrepared()
    {
        DefaultDependencyContainer container(m_platform->backends());
        // At build, the text processor has not asked for an optional update, the service manager
        // shares the container's settings manager, and the services provider is not yet
        // registered.
        QCOMPARE(container.textProcessor()->hasRequestedOptionalUpdate(), false);
        QCOMPARE(container.serviceManager()->settingsManager(), container.settingsManager());
        QVERIFY(!container.isServicesProviderRegistered());
    }

    // The QML singletons reach the graph's services through their shared instances, and never a
    // destroyed one.
    void sharedInstancesAreTheGraphsWhileItLives()
    {
        {
            DefaultDependencyContainer container(m_platform->backends());
            QCOMPARE(SettingsManager::shared(), container.settingsManager());
            QCOMPARE(AnalyticsManager::shared(), container.analytics());
            QCOMPARE(AccessibilityManager::shared(), container.accessibility());
            QCOMPARE(OverlayManager::shared(), container.overlayManager());
            QCOMPARE(AudioManager::shared(), container.audioManager());
            QCOMPARE(TextProcessor::shared(), container.textProcessor());
            QCOMPARE(ServiceManager::shared(), container.serviceManager());
            QCOMPARE(AppState::shared(), container.appState());
            QCOMPARE(AuthViewModel::shared(), container.auth());
            // The shortcut service is the platform's own backend, not one the container builds,
            // yet it is published as shared too.
            QCOMPARE(GlobalShortcutService::shared(), m_platform->backends().shortcuts);
        }
        // Once the container is destroyed, each shared pointer checked here is null again.
        QCOMPARE(SettingsManager::shared(), nullptr);
        QCOMPARE(AnalyticsManager::shared(), nullptr);
        QCOMPARE(OverlayManager::shared(), nullptr);
        QCOMPARE(AudioManager::shared(), nullptr);
        QCOMPARE(AppState::shared(), nullptr);
        QCOMPARE(AuthViewModel::shared(), nullptr);
        QCOMPARE(GlobalShortcutService::shared(), nullptr);
    }

    void authIsConfiguredOnceAfterTheGraphIsBuilt()
    {
        DefaultDependencyContainer container(m_platform->backends());
        AuthViewModel *auth = container.auth();
        QCOMPARE(auth->configureCount(), 0); // queued until the graph is built
        QTRY_COMPARE(auth->configureCount(), 1);
        // The queued configure bootstraps the first guest. The event pass after it shows configure
        // is not repeated.
        QTRY_VERIFY(m_platform->identity.currentUser().isValid());
        QCoreApplication::processEvents();
        QCOMPARE(auth->configureCount(), 1);
        QCOMPARE(m_platform->identity.currentUser().uid, u"guest-1"_qs);
        QVERIFY(auth->hasUser());
    }

    void rootViewFollowsTheAccountAndThePermissions()
    {
        // Accessibility starts untrusted, so the first resolved status is not authorized.
        m_platform->accessibility.trusted = false;
        DefaultDependencyContainer container(m_platform->backends());
        RootViewModel *model = container.rootViewModel();
        QCOMPARE(model->appState(), container.appState());
        QTRY_VERIFY(model->hasResolvedAuthorizationStatus());
        QVERIFY(!model->accessibilityAuthorized());

        container.auth()->setShouldShowSignIn(true);
        // No wait needed: the root view model answers with the account model's value at once.
        QCOMPARE(model->shouldShowSignIn(), true);

        // The view's refresh reaches both permission checks.
        m_platform->accessibility.trusted = true;
        m_platform->audioInput.hasDevice = false;
        // The refresh re-reads both fakes. With no audio input device the microphone is not
        // authorized; with one it is.
        model->refreshPermissionStatus();
        QTRY_VERIFY(model->accessibilityAuthorized());
        QTRY_VERIFY(!model->microphoneAuthorized());
        m_platform->audioInput.hasDevice = true;
        model->refreshPermissionStatus();
        QTRY_VERIFY(model->microphoneAuthorized());
    }

    void anonymousSwitch_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("missing counts as enabled") << QVariantMap {} << true;
        QTest::newRow("true") << QVariantMap { { AuthViewModel::anonymousEnabledKey, true } } << true;
        QTest::newRow("false") << QVariantMap { { AuthViewModel::anonymousEnabledKey, false } } << false;
        QTest::newRow("a text is not a boolean")
            << QVariantMap { { AuthViewModel::anonymousEnabledKey, u"false"_qs } } << true;
    }

    void anonymousSwitch()
    {
        QFETCH(QVariantMap, info);
        QFETCH(bool, enabled);
        // The rule is a pure function of the map. A model built with no Google client and no
        // analytics still bootstraps a guest exactly when it is true.
        QCOMPARE(AuthViewModel::anonymousSignInEnabled(info), enabled);

        AuthViewModel model(&m_platform->identity, nullptr, nullptr, info, {});
        model.configure();
        QTRY_COMPARE(m_platform->identity.currentUser().isValid(), enabled);
    }

    void guestBootstrapKeepsAnExistingUser()
    {
        // A signed-in, non-anonymous user exists before configure, so no guest replaces her.
        m_platform->identity.setUser(IdentityUser { u"alice"_qs, false });
        AuthViewModel model(&m_platform->identity, nullptr, nullptr, {}, {});
        model.configure();
        QCoreApplication::processEvents();
        QCOMPARE(m_platform->identity.currentUser().uid, u"alice"_qs);
    }

    void signOutStartsTheGuestBootstrapAgain()
    {
        AuthViewModel model(&m_platform->identity, nullptr, nullptr, {}, {});
        model.configure();
        QTRY_COMPARE(m_platform->identity.currentUser().uid, u"guest-1"_qs);
        // A sign-out through the service itself, not the model, still brings a new guest; the fake
        // numbers guests in order.
        m_platform->identity.signOut();
        QTRY_COMPARE(m_platform->identity.currentUser().uid, u"guest-2"_qs);
    }
};

QTEST_MAIN(TestDependencyContainer)
#include "tst_dependencycontainer.moc"
