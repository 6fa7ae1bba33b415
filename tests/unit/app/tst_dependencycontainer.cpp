// The composition root: the controller's wiring on every read, the one account view model,
// the root view's bindings; and the account view model's guest bootstrap.
#include "account/authviewmodel.h"
#include "core/appstate.h"
#include "core/settingsmanager.h"
#include "dependencycontainer.h"
#include "dictation/overlaymanager.h"
#include "fakes/fakeidentityservice.h"
#include "fakes/fakeloginitemservice.h"
#include "rootviewmodel.h"
#include "text/servicemanager.h"
#include "text/textprocessor.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace
{
// Stands in for the dictation controller: counts its stops and the wiring it received.
class StandInController : public QObject
{
    Q_OBJECT
public:
    int stops = 0;
    int wirings = 0;
    QPointer<OverlayManager> overlay;
    QPointer<TextProcessor> processor;
};
}

class TestDependencyContainer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<FakeLoginItemService> m_loginItems;
    std::unique_ptr<SettingsManager> m_settings;
    std::unique_ptr<OverlayManager> m_overlay;
    std::unique_ptr<FakeIdentityService> m_identity;
    std::unique_ptr<TextProcessor> m_processor;
    std::unique_ptr<ServiceManager> m_services;
    std::unique_ptr<StandInController> m_controller;

    std::unique_ptr<DefaultDependencyContainer> makeContainer(const QVariantMap &info = {})
    {
        AudioManagerSlot slot;
        slot.shared = [this]() -> QObject * {
            return m_controller.get();
        };
        slot.wire = [](QObject *controller, OverlayManager *overlay, TextProcessor *processor) {
            auto *standIn = static_cast<StandInController *>(controller);
            ++standIn->wirings;
            standIn->overlay = overlay;
            standIn->processor = processor;
        };
        slot.stopRecording = [](QObject *controller) {
            ++static_cast<StandInController *>(controller)->stops;
        };
        return std::make_unique<DefaultDependencyContainer>(
            DefaultDependencyContainer::SharedObjects { .settingsManager = m_settings.get(),
                .overlayManager = m_overlay.get(),
                .textProcessor = m_processor.get(),
                .identity = m_identity.get(),
                .serviceManager = m_services.get(),
                .store = m_store.get(),
                .info = info },
            std::move(slot), QDBusConnection(u"not-connected"_qs));
    }

private Q_SLOTS:
    void init()
    {
        m_store = std::make_unique<QSettings>(m_dir.filePath(u"settings.ini"_qs), QSettings::IniFormat);
        m_store->clear();
        m_loginItems = std::make_unique<FakeLoginItemService>();
        m_settings = std::make_unique<SettingsManager>(m_store.get(), m_loginItems.get());
        m_overlay = std::make_unique<OverlayManager>(m_settings.get());
        m_identity = std::make_unique<FakeIdentityService>();
        m_processor = std::make_unique<TextProcessor>(m_identity.get(), m_settings.get());
        m_services = std::make_unique<ServiceManager>(m_processor.get(), m_overlay.get(), [] {
            return QString();
        });
        m_controller = std::make_unique<StandInController>();
    }

    void cleanup()
    {
        m_services.reset();
        m_processor.reset();
        m_identity.reset();
        m_overlay.reset();
        m_controller.reset();
    }

    void initialisationPreparesTheServicesProvider()
    {
        m_processor->setHasRequestedOptionalUpdate(true);
        auto container = makeContainer();
        QCOMPARE(m_processor->hasRequestedOptionalUpdate(), false);
        QCOMPARE(m_services->settingsManager(), m_settings.get());
        QCOMPARE(container->settingsManager(), m_settings.get());
        QCOMPARE(container->overlayManager(), m_overlay.get());
        QCOMPARE(container->textProcessor(), m_processor.get());
        QVERIFY(!container->isServicesProviderRegistered());
    }

    void audioManagerReadTwiceLeavesOneStopAction()
    {
        auto container = makeContainer();
        QCOMPARE(container->audioManager(), m_controller.get());
        QCOMPARE(container->audioManager(), m_controller.get());
        QCOMPARE(m_controller->wirings, 2);
        QCOMPARE(m_controller->overlay, m_overlay.get());
        QCOMPARE(m_controller->processor, m_processor.get());

        m_overlay->stopRecording();
        QCOMPARE(m_controller->stops, 1);
    }

    void stopActionDoesNothingOnceTheControllerIsGone()
    {
        auto container = makeContainer();
        container->audioManager();
        m_controller.reset();
        m_overlay->stopRecording(); // must not touch the destroyed controller
        QVERIFY(!container->audioManager());
    }

    void authIsCreatedOnceWithOneConfigure()
    {
        auto container = makeContainer();
        AuthViewModel *first = container->auth();
        QCOMPARE(first->configureCount(), 0); // queued after the read returns
        QCOMPARE(container->auth(), first);
        QTRY_COMPARE(first->configureCount(), 1);
        QTRY_VERIFY(m_identity->currentUser().isValid());
        QCoreApplication::processEvents();
        QCOMPARE(first->configureCount(), 1);
        QCOMPARE(m_identity->currentUser().uid, u"guest-1"_qs);
        QVERIFY(first->hasUser());
    }

    void appStateIsCreatedOnce()
    {
        auto container = makeContainer();
        AppState *state = container->appState();
        QCOMPARE(container->appState(), state);
    }

    void rootViewFollowsTheAccountState()
    {
        auto container = makeContainer();
        AppState *state = container->appState();
        RootViewModel model;
        model.setAppState(state);
        container->bindRootView(&model);
        QCOMPARE(model.shouldShowSignIn(), false);
        container->auth()->setShouldShowSignIn(true);
        QCOMPARE(model.shouldShowSignIn(), true);
        QCOMPARE(model.screen(), RootViewModel::ScreenChoice::signIn);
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
        QCOMPARE(AuthViewModel::anonymousSignInEnabled(info), enabled);

        AuthViewModel model(m_identity.get(), nullptr, nullptr, info, {});
        model.configure();
        QTRY_COMPARE(m_identity->currentUser().isValid(), enabled);
    }

    void guestBootstrapKeepsAnExistingUser()
    {
        m_identity->setUser(IdentityUser { u"alice"_qs, false });
        AuthViewModel model(m_identity.get(), nullptr, nullptr, {}, {});
        model.configure();
        QCoreApplication::processEvents();
        QCOMPARE(m_identity->currentUser().uid, u"alice"_qs);
    }

    void signOutStartsTheGuestBootstrapAgain()
    {
        AuthViewModel model(m_identity.get(), nullptr, nullptr, {}, {});
        model.configure();
        QTRY_COMPARE(m_identity->currentUser().uid, u"guest-1"_qs);
        m_identity->signOut();
        QTRY_COMPARE(m_identity->currentUser().uid, u"guest-2"_qs);
    }
};

QTEST_MAIN(TestDependencyContainer)
#include "tst_dependencycontainer.moc"
