#include "tavlenapp.h"

#include "account/authviewmodel.h"
#include "core/analyticsmanager.h"
#include "core/appstate.h"
#include "core/helpmenucommands.h"
#include "core/settingsmanager.h"
#include "core/softwareupdater.h"
#include "dependencycontainer.h"
#include "dictation/accessibilitymanager.h"
#include "dictation/appledictationengine.h"
#include "dictation/audiomanager.h"
#include "dictation/dictationmanager.h"
#include "dictation/overlaymanager.h"
#include "dictation/sessionfinisher.h"
#include "dictation/whisperdictationengine.h"
#include "dictation/whispermodeldownloadmanager.h"
#include "dictation/whisperpreload.h"
#include "onboarding/onboardingdemo.h"
#include "onboarding/useronboardingmanager.h"
#include "pages/shortcutrecordermodel.h"
#include "platform/buildinfo.h"
#include "platform/globalshortcutservice.h"
#include "platform/linux/atspiaccessibilityservice.h"
#include "platform/linux/firebaseidentityservice.h"
#include "platform/linux/httpanalyticsclient.h"
#include "platform/linux/hubwhisperruntime.h"
#include "platform/linux/loopbackgooglesigninclient.h"
#include "platform/linux/pocketsphinxrecognizer.h"
#include "platform/linux/pulseaudioinputservice.h"
#include "platform/linux/qtclipboardservice.h"
#include "platform/linux/x11frontmostapplicationservice.h"
#include "platform/linux/x11globalshortcutservice.h"
#include "platform/linux/xdgautostartloginitem.h"
#include "platform/linux/xtestsynthetickeyboard.h"
#include "rootviewmodel.h"
#include "singleinstance.h"
#include "startupsequence.h"
#include "stats/statsmanager.h"
#include "text/appcontextdetector.h"
#include "text/dictionarymanager.h"
#include "text/selectionpaster.h"
#include "text/servicemanager.h"
#include "text/textprocessor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>
#include <malloc.h>

Q_LOGGING_CATEGORY(lcStartTiming, "tavlen.app.startup")

namespace
{
// The Services rewrite puts its result back through the insertion layer's paste rules: only
// into the target window, after the keys of the shortcut that ran the command are up, and
// with the user's clipboard restored afterwards.
class InsertionSelectionPaster : public SelectionPaster
{
public:
    explicit InsertionSelectionPaster(AccessibilityManager *insertion) : m_insertion(insertion)
    { }

    QCoro::Task<QString> pasteOver(QString text, RunningApplication target) override
    {
        QPointer<AccessibilityManager> insertion = m_insertion;
        if (!insertion) {
            co_return SessionFinisher::notInsertedMessage;
        }
        switch (co_await insertion->pasteViaPasteboard(text, target.processIdentifier, target)) {
        case AccessibilityManager::InsertionOutcome::Pasted:
        case AccessibilityManager::InsertionOutcome::InsertedByAccessibility:
            co_return QString();
        case AccessibilityManager::InsertionOutcome::NotInserted:
        case AccessibilityManager::InsertionOutcome::LeftOnClipboard:
            co_return SessionFinisher::leftOnClipboardMessage;
        case AccessibilityManager::InsertionOutcome::NotCopied:
            break;
        }
        co_return SessionFinisher::notInsertedMessage;
    }

private:
    QPointer<AccessibilityManager> m_insertion;
};
}

// Declared in start-up order; destroyed in reverse, users before what they use.
struct TavlenApp::Services {
    QSettings store;
    std::unique_ptr<SoftwareUpdater> updater;
    std::unique_ptr<FirebaseIdentityService> identity;
    std::unique_ptr<HttpAnalyticsClient> analyticsClient;
    std::unique_ptr<AnalyticsManager> analytics;
    std::unique_ptr<XdgAutostartLoginItem> loginItem;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<HelpMenuCommands> helpMenu;

    std::unique_ptr<X11GlobalShortcutService> shortcuts;
    std::unique_ptr<X11FrontmostApplicationService> frontmost;
    std::unique_ptr<AtspiAccessibilityService> accessibilityService;
    std::unique_ptr<XTestSyntheticKeyboard> keyboard;
    std::unique_ptr<QtClipboardService> clipboard;
    std::unique_ptr<PulseAudioInputService> audioInput;
    std::unique_ptr<PocketSphinxRecognizer> recognizer;
    std::unique_ptr<HubWhisperRuntime> whisperRuntime;
    // Google sign-in in the system browser; the account view model drives it.
    std::unique_ptr<LoopbackGoogleSignInClient> googleSignIn;

    std::unique_ptr<AccessibilityManager> accessibility;
    std::unique_ptr<OverlayManager> overlay;
    std::unique_ptr<AppContextDetector> contextDetector;
    std::unique_ptr<TextProcessor> textProcessor;
    std::unique_ptr<DictionaryManager> dictionary;
    std::unique_ptr<StatsManager> stats;
    std::unique_ptr<WhisperModelDownloadManager> downloads;
    std::unique_ptr<DictationManager> dictation;
    std::unique_ptr<AudioManager> audioManager;
    std::unique_ptr<InsertionSelectionPaster> selectionPaster;
    std::unique_ptr<ServiceManager> serviceManager;
    std::unique_ptr<DefaultDependencyContainer> container;
    std::unique_ptr<UserOnboardingManager> onboarding;
    // The settings page's shortcut recorder; gone before the shortcut service it suspends.
    std::unique_ptr<ShortcutRecorderModel> shortcutRecorder;
    std::unique_ptr<OnboardingDemo> onboardingDemo;

    StartupSequence startup;
    std::unique_ptr<QQmlApplicationEngine> engine;
};

TavlenApp::TavlenApp(QObject *parent) : QObject(parent), m_services(std::make_unique<Services>())
{
    startUp();
    // Every quit request (Ctrl+Q, SIGTERM, SIGINT) reaches the application as a Quit event.
    QCoreApplication::instance()->installEventFilter(this);
}

TavlenApp::~TavlenApp()
{
    // The AT-SPI client's thread first, then the views: they read the services.
    m_services->accessibilityService->shutDown();
    m_services->engine.reset();
    // Context detections run on the global pool with the detector and the frontmost-application
    // service; they end (within the 2 s address time-out) before those go.
    QThreadPool::globalInstance()->waitForDone();
}

void TavlenApp::startUp()
{
    Services &s = *m_services;
    s.startup.run({
        .obtainUpdater =
            [&s] {
                s.updater = std::make_unique<SoftwareUpdater>(QCoreApplication::applicationVersion());
                SoftwareUpdater::setShared(s.updater.get());
            },
        .configureIdentity =
            [&s] {
                s.identity = std::make_unique<FirebaseIdentityService>();
                s.identity->configure();
            },
        .startUpdater =
            [&s] {
                s.updater->startUpdater();
            },
        .obtainAnalytics =
            [&s] {
                s.analyticsClient = std::make_unique<HttpAnalyticsClient>(
                    HttpAnalyticsClient::Options { .apiKey = HttpAnalyticsClient::defaultApiKey(),
                        .endpoint = HttpAnalyticsClient::endpointFromEnvironment(),
                        .queueFile = HttpAnalyticsClient::defaultQueueFile(),
                        .settings = &s.store,
                        .appVersion = QCoreApplication::applicationVersion() });
                s.analytics = std::make_unique<AnalyticsManager>(s.analyticsClient.get());
                AnalyticsManager::setShared(s.analytics.get());
            },
        .obtainSettingsAndEnableLoginItem =
            [&s] {
                s.loginItem
                    = std::make_unique<XdgAutostartLoginItem>(u"tavlen"_qs, QCoreApplication::applicationFilePath());
                s.settings = std::make_unique<SettingsManager>(&s.store, s.loginItem.get());
                SettingsManager::setShared(s.settings.get());
                s.settings->enableLaunchAtLoginByDefault();
            },
        .startModelDownload =
            [&s] {
                startWhisperModelDownload(s.downloads.get(), s.whisperRuntime.get());
            },
        .preloadWhisperEngine =
            [&s] {
                preloadWhisperEngine(s.dictation.get(), s.whisperRuntime.get());
            },
    });
    createSharedServices();
    qCDebug(lcStartTiming) << "timing: services made";
}

void TavlenApp::createSharedServices()
{
    Services &s = *m_services;
    s.helpMenu = std::make_unique<HelpMenuCommands>(
        s.analytics.get(),
        [updater = s.updater.get()] {
            updater->checkForUpdates();
        },
        BuildInfo::mainInfo());
    HelpMenuCommands::setShared(s.helpMenu.get());
    s.shortcuts = std::make_unique<X11GlobalShortcutService>(&s.store);
    GlobalShortcutService::setShared(s.shortcuts.get());
    s.frontmost = std::make_unique<X11FrontmostApplicationService>();
    s.accessibilityService = std::make_unique<AtspiAccessibilityService>();
    s.keyboard = std::make_unique<XTestSyntheticKeyboard>();
    s.clipboard = std::make_unique<QtClipboardService>();
    s.audioInput = std::make_unique<PulseAudioInputService>();
    s.recognizer = std::make_unique<PocketSphinxRecognizer>();
    s.whisperRuntime = std::make_unique<HubWhisperRuntime>();
    s.googleSignIn = std::make_unique<LoopbackGoogleSignInClient>(LoopbackGoogleSignInClient::Options {
        .clientSecret = BuildInfo::identityServiceInfo().value(u"CLIENT_SECRET"_qs).toString() });

    s.accessibility = std::make_unique<AccessibilityManager>(
        s.frontmost.get(), s.accessibilityService.get(), s.keyboard.get(), s.clipboard.get());
    AccessibilityManager::setShared(s.accessibility.get());
    // Made with the warm-up, after the main window's first frame.
    s.overlay = std::make_unique<OverlayManager>(s.settings.get(), OverlayManager::PanelCreation::onWarmUp);
    OverlayManager::setShared(s.overlay.get());
    s.contextDetector = std::make_unique<AppContextDetector>(s.frontmost.get());
    AppContextDetector::setShared(s.contextDetector.get());
    s.textProcessor = std::make_unique<TextProcessor>(s.identity.get(), s.settings.get());
    TextProcessor::setShared(s.textProcessor.get());
    s.dictionary = std::make_unique<DictionaryManager>(&s.store, [identity = s.identity.get()] {
        return identity->currentUser().email;
    });
    DictionaryManager::setShared(s.dictionary.get());
    s.stats = std::make_unique<StatsManager>(&s.store);
    StatsManager::setShared(s.stats.get());
    s.downloads = std::make_unique<WhisperModelDownloadManager>(s.whisperRuntime.get(), s.analytics.get());
    WhisperModelDownloadManager::setShared(s.downloads.get());
    s.dictation = std::make_unique<DictationManager>(
        std::make_unique<AppleDictationEngine>(s.recognizer.get(), s.audioInput.get()),
        [runtime = s.whisperRuntime.get()](ModelDownloadManager::WhisperModel model) -> DictationEngine * {
            return new WhisperDictationEngine(model, u"en"_qs, runtime);
        },
        s.downloads.get(), s.analytics.get());
    DictationManager::setShared(s.dictation.get());
    WhisperPreload::shared();
    s.serviceManager = std::make_unique<ServiceManager>(
        s.textProcessor.get(), s.overlay.get(), [detector = s.contextDetector.get()] {
            return detector->detectContext();
        });
    ServiceManager::setShared(s.serviceManager.get());
    s.selectionPaster = std::make_unique<InsertionSelectionPaster>(s.accessibility.get());
    s.serviceManager->setSelectionPaster(s.selectionPaster.get(), s.frontmost.get());

    AudioManagerSlot audioManager {
        .shared = [&s]() -> QObject * {
            if (!s.audioManager) {
                s.audioManager = std::make_unique<AudioManager>(
                    s.audioInput.get(), s.recognizer.get(), s.shortcuts.get(), s.frontmost.get(), s.identity.get());
                AudioManager::setShared(s.audioManager.get());
            }
            return s.audioManager.get();
        },
        .wire =
            [](QObject *controller, OverlayManager *overlay, TextProcessor *processor) {
                auto *audio = static_cast<AudioManager *>(controller);
                audio->setOverlayManager(overlay);
                audio->setTextProcessor(processor);
            },
        .stopRecording =
            [](QObject *controller) {
                static_cast<AudioManager *>(controller)->stopRecording();
            },
        .bindPermissions =
            [](QObject *controller, RootViewModel *model) {
                auto *audio = static_cast<AudioManager *>(controller);
                const auto sync = [audio, model] {
                    model->setMicrophoneAuthorized(audio->microphoneAuthorized());
                    model->setSpeechAuthorized(audio->speechAuthorized());
                    model->setHasInitializedAuthorizationStatus(audio->hasInitializedAuthorizationStatus());
                };
                sync();
                QObject::connect(audio, &AudioManager::microphoneAuthorizedChanged, model, sync);
                QObject::connect(audio, &AudioManager::speechAuthorizedChanged, model, sync);
                QObject::connect(audio, &AudioManager::hasInitializedAuthorizationStatusChanged, model, sync);
                QObject::connect(model, &RootViewModel::permissionStatusRefreshRequested, audio,
                    &AudioManager::checkAuthorizationStatus);
            },
    };
    s.container = std::make_unique<DefaultDependencyContainer>(
        DefaultDependencyContainer::SharedObjects { .settingsManager = s.settings.get(),
            .overlayManager = s.overlay.get(),
            .textProcessor = s.textProcessor.get(),
            .identity = s.identity.get(),
            .serviceManager = s.serviceManager.get(),
            .store = &s.store,
            .info = BuildInfo::mainInfo(),
            .googleSignIn = s.googleSignIn.get(),
            .analytics = s.analytics.get(),
            .identityInfo = BuildInfo::identityServiceInfo() },
        std::move(audioManager), QDBusConnection::sessionBus());
    // The root content reads the controller first, then the application state and the account.
    s.container->audioManager();
    AppState::setShared(s.container->appState());
    s.container->auth();
    s.onboarding = std::make_unique<UserOnboardingManager>(&s.store, s.settings.get());
    UserOnboardingManager::setShared(s.onboarding.get());
    s.shortcutRecorder = std::make_unique<ShortcutRecorderModel>(s.shortcuts.get(), s.analytics.get());
    ShortcutRecorderModel::setShared(s.shortcutRecorder.get());
    s.onboardingDemo = std::make_unique<OnboardingDemo>(
        s.onboarding.get(), s.settings.get(), OnboardingDemo::textProcessorPreview(s.textProcessor.get()));
    OnboardingDemo::setShared(s.onboardingDemo.get());
}

namespace
{
void showWindows(QQmlApplicationEngine &engine)
{
    for (QObject *object : engine.rootObjects()) {
        if (auto *window = qobject_cast<QQuickWindow *>(object)) {
            window->show();
            window->raise();
            window->requestActivate();
        }
    }
}
}

bool TavlenApp::showMainWindow(SingleInstance &instance)
{
    Services &s = *m_services;
    s.engine = std::make_unique<QQmlApplicationEngine>();
    QQmlApplicationEngine &engine = *s.engine;
    engine.addImportPath(u"qrc:/qt/qml"_qs);
    // Closing the window only hides it (dictation goes on); a later start shows it again.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(&instance, &SingleInstance::activationRequested, &engine, [&engine] {
        showWindows(engine);
    });
    engine.load(QUrl(u"qrc:/qt/qml/Tavlen/App/Main.qml"_qs));
    if (engine.rootObjects().isEmpty()) {
        return false;
    }
    qCDebug(lcStartTiming) << "timing: main window loaded";
    for (QObject *root : engine.rootObjects()) {
        s.container->bindRootView(root->findChild<RootViewModel *>(u"rootViewModel"_qs));
        if (auto *window = qobject_cast<QQuickWindow *>(root)) {
            // A closed window keeps neither its scene graph nor its graphics context: only the
            // overlay draws while Tavlen waits for the shortcut.
            window->setPersistentGraphics(false);
            window->setPersistentSceneGraph(false);
            connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
                if (!visible) {
                    releaseClosedWindow(window);
                }
            });
            // Making the overlay and its first frame (its view, graphics context and shaders)
            // holds the GUI thread for over 100 ms: after the main window's first frame rather
            // than before it, and still ahead of the first dictation.
            connect(
                window, &QQuickWindow::frameSwapped, s.overlay.get(),
                [overlay = s.overlay.get()] {
                    qCDebug(lcStartTiming) << "timing: main window's first frame";
                    overlay->warmUp();
                },
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        }
    }
    return true;
}

bool TavlenApp::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || m_quitting == Quitting::now) {
        return QObject::eventFilter(watched, event);
    }
    if (m_quitting == Quitting::afterSessions) {
        return true; // already on its way out
    }
    AudioManager *audio = m_services->audioManager.get();
    if (!audio || audio->processingCount() == 0) {
        m_quitting = Quitting::now;
        return QObject::eventFilter(watched, event);
    }
    // A dictation still being rewritten would be lost with the process (on X11 even the
    // clipboard goes with it): the quit waits, without blocking, until each is inserted.
    m_quitting = Quitting::afterSessions;
    audio->finishProcessingForQuit();
    connect(audio, &AudioManager::sessionFinished, this, [this, audio] {
        if (audio->processingCount() == 0) {
            quitNow();
        }
    });
    QTimer::singleShot(quitLimitMs, this, &TavlenApp::quitNow);
    return true;
}

void TavlenApp::quitNow()
{
    if (m_quitting == Quitting::now) {
        return;
    }
    m_quitting = Quitting::now;
    // Not from inside the finishing session's signal.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void TavlenApp::releaseClosedWindow(QQuickWindow *window)
{
    // The pages go with deferred deletes and the JavaScript heap's next collection; once both
    // ran, hand the freed heap back to the system.
    QTimer::singleShot(1000, window, [this, window] {
        if (window->isVisible()) {
            return;
        }
        m_services->engine->collectGarbage();
        QTimer::singleShot(0, window, [window] {
            if (!window->isVisible()) {
                malloc_trim(0);
            }
        });
    });
}

void TavlenApp::flush()
{
    Services &s = *m_services;
    if (s.analyticsClient) {
        s.analyticsClient->flush();
        s.analyticsClient->persist();
    }
    s.store.sync();
}
