/*
 * Builds the app's services over the platform backends in a fixed order, each one after the peers
 * it takes as pointers, and registers most of them as their class's shared instance. The
 * destructor clears those registrations before the unique_ptr members are destroyed in reverse
 * declaration order. Once the graph exists, bindRootView copies the accessibility, account and
 * audio permission state into the root view model and sends its refresh requests back to those
 * services. A single-shot timer then runs the Whisper model download and preload after
 * startupTaskDelay and emits startupTaskFinished. The accessors hand out non-owning pointers that
 * stay valid as long as the container.
 */
#include "dependencycontainer.h"

#include "account/authviewmodel.h"
#include "core/analyticsmanager.h"
#include "core/appstate.h"
#include "core/helpmenucommands.h"
#include "core/settingsmanager.h"
#include "core/softwareupdater.h"
#include "dictation/engines/appledictationengine.h"
#include "dictation/engines/dictationmanager.h"
#include "dictation/engines/whisperdictationengine.h"
#include "dictation/engines/whisperpreload.h"
#include "dictation/insertion/accessibilitymanager.h"
#include "dictation/overlay/overlaymanager.h"
#include "dictation/session/audiomanager.h"
#include "dictation/whispermodeldownloadmanager.h"
#include "insertionselectionpaster.h"
#include "navigationmodel.h"
#include "onboarding/onboardingdemo.h"
#include "onboarding/useronboardingmanager.h"
#include "pages/shortcutrecordermodel.h"
#include "platform/globalshortcutservice.h"
#include "platform/identityservice.h"
#include "rootviewmodel.h"
#include "startuptask.h"
#include "stats/statsmanager.h"
#include "text/appcontextdetector.h"
#include "text/dictionarymanager.h"
#include "text/servicemanager.h"
#include "text/textprocessor.h"

#include <QCoreApplication>
#include <QPointer>

DefaultDependencyContainer::DefaultDependencyContainer(const PlatformBackends &backends, QObject *parent)
    : QObject(parent), m_backends(backends)
{
    // Reads from the member copy rather than the argument, so the backend pointers used here are
    // the same ones runStartupTask later reads from m_backends.
    const PlatformBackends &b = m_backends;
    // The start-up's own order: updater, identity, updater start, analytics, settings.
    m_updater = std::make_unique<SoftwareUpdater>(QCoreApplication::applicationVersion());
    SoftwareUpdater::setShared(m_updater.get());
    b.identity->configure();
    m_updater->startUpdater();
    m_analytics = std::make_unique<AnalyticsManager>(b.analyticsClient);
    AnalyticsManager::setShared(m_analytics.get());
    m_navigation = std::make_unique<NavigationModel>(m_analytics.get());
    NavigationModel::setShared(m_navigation.get());
    m_settings = std::make_unique<SettingsManager>(b.store, b.loginItem);
    SettingsManager::setShared(m_settings.get());
    m_settings->enableLaunchAtLoginByDefault();

    // The help menu gets a callback rather than the updater itself; the captured raw pointer stays
    // valid because m_helpMenu is declared after m_updater and is therefore destroyed first.
    m_helpMenu = std::make_unique<HelpMenuCommands>(
        m_analytics.get(),
        [updater = m_updater.get()] {
            updater->checkForUpdates();
        },
        b.info);
    HelpMenuCommands::setShared(m_helpMenu.get());
    // The shortcut service is a backend the container does not own, yet it is registered here and
    // cleared in the destructor like the owned services.
    GlobalShortcutService::setShared(b.shortcuts);

    m_accessibility = std::make_unique<AccessibilityManager>(
        b.frontmost, b.accessibility, b.keyboard, b.clipboard, b.primarySelection);
    AccessibilityManager::setShared(m_accessibility.get());
    // Made with the warm-up, after the main window's first frame.
    m_overlay = std::make_unique<OverlayManager>(m_settings.get(), OverlayManager::PanelCreation::onWarmUp,
        b.desktopComposites ? OverlayManager::Compositing::present : OverlayManager::Compositing::absent);
    OverlayManager::setShared(m_overlay.get());
    m_contextDetector = std::make_unique<AppContextDetector>(b.frontmost);
    AppContextDetector::setShared(m_contextDetector.get());
    m_textProcessor = std::make_unique<TextProcessor>(b.identity, m_settings.get());
    TextProcessor::setShared(m_textProcessor.get());
    m_textProcessor->setHasRequestedOptionalUpdate(false);
    // An update check the text processor asks for goes straight to the updater; Qt drops this
    // connection if either object is destroyed.
    connect(m_textProcessor.get(), &TextProcessor::updateCheckRequested, m_updater.get(),
        &SoftwareUpdater::checkForUpdates);
    // The email is fetched on every call, so the dictionary follows whoever is signed in at that
    // moment, not the user present at construction.
    m_dictionary = std::make_unique<DictionaryManager>(b.store, [identity = b.identity] {
        return identity->currentUser().email;
    });
    DictionaryManager::setShared(m_dictionary.get());
    m_stats = std::make_unique<StatsManager>(b.store);
    StatsManager::setShared(m_stats.get());
    m_downloads = std::make_unique<WhisperModelDownloadManager>(b.whisperRuntime, m_analytics.get());
    WhisperModelDownloadManager::setShared(m_downloads.get());
    m_preload = std::make_unique<WhisperPreload>(nullptr);
    WhisperPreload::setShared(m_preload.get());
    // The manager gets one engine ready-built over the recognizer and audio input, plus a factory
    // that allocates a new Whisper engine for each requested model, always with the "en" language
    // code and the same runtime.
    m_dictation = std::make_unique<DictationManager>(
        std::make_unique<AppleDictationEngine>(b.recognizer, b.audioInput),
        [runtime = b.whisperRuntime](ModelDownloadManager::WhisperModel model) -> DictationEngine * {
            return new WhisperDictationEngine(model, u"en"_qs, runtime);
        },
        m_downloads.get(), m_analytics.get(), m_preload.get());
    DictationManager::setShared(m_dictation.get());

    // Built after every service it names, since it takes their pointers.
    m_audioManager = std::make_unique<AudioManager>(AudioManager::Peers { .audio = b.audioInput,
        .recognizer = b.recognizer,
        .shortcuts = b.shortcuts,
        .frontmost = b.frontmost,
        .identity = b.identity,
        .settings = m_settings.get(),
        .analytics = m_analytics.get(),
        .accessibility = m_accessibility.get(),
        .overlay = m_overlay.get(),
        .contextDetector = m_contextDetector.get(),
        .textProcessor = m_textProcessor.get(),
        .dictionary = m_dictionary.get(),
        .stats = m_stats.get(),
        .downloads = m_downloads.get(),
        .preload = m_preload.get(),
        .dictationManager = m_dictation.get() });
    AudioManager::setShared(m_audioManager.get());
    // The QPointer matters because m_audioManager is declared after m_overlay and so is destroyed
    // before it; a stop request the overlay makes after that finds a null pointer and does
    // nothing.
    m_overlay->setOnStopRecording([audio = QPointer<AudioManager>(m_audioManager.get())] {
        if (audio) {
            audio->stopRecording();
        }
    });

    // Context detection is passed as a callback, so each call asks the detector for the context at
    // that moment.
    m_serviceManager = std::make_unique<ServiceManager>(
        m_textProcessor.get(), m_overlay.get(), [detector = m_contextDetector.get()] {
            return detector->detectContext();
        });
    ServiceManager::setShared(m_serviceManager.get());
    // The paster is owned here but never made a shared instance; the service manager reaches it
    // only through this setter.
    m_selectionPaster = std::make_unique<InsertionSelectionPaster>(m_accessibility.get());
    m_serviceManager->setSelectionPaster(m_selectionPaster.get(), b.frontmost);
    m_serviceManager->setSettingsManager(m_settings.get());
    // registerOn runs only when the session bus is connected; with no bus the flag stays false,
    // and isServicesProviderRegistered reports false for the container's whole life.
    m_servicesRegistered = b.servicesBus.isConnected() && m_serviceManager->registerOn(b.servicesBus);

    m_appState = std::make_unique<AppState>(b.store);
    AppState::setShared(m_appState.get());
    m_auth = std::make_unique<AuthViewModel>(b.identity, b.googleSignIn, m_analytics.get(), b.info, b.identityInfo);
    AuthViewModel::setShared(m_auth.get());
    // Its one configure step runs once the graph is built, on the GUI thread.
    QTimer::singleShot(0, m_auth.get(), [model = m_auth.get()] {
        model->configure();
    });
    m_onboarding = std::make_unique<UserOnboardingManager>(b.store, m_settings.get());
    UserOnboardingManager::setShared(m_onboarding.get());
    m_shortcutRecorder = std::make_unique<ShortcutRecorderModel>(b.shortcuts, m_analytics.get());
    ShortcutRecorderModel::setShared(m_shortcutRecorder.get());
    m_onboardingDemo = std::make_unique<OnboardingDemo>(
        m_onboarding.get(), m_settings.get(), OnboardingDemo::textProcessorPreview(m_textProcessor.get()));
    OnboardingDemo::setShared(m_onboardingDemo.get());

    // The root view model gets no shared registration and is reached only through rootViewModel();
    // it must exist before bindRootView connects to it.
    m_rootViewModel = std::make_unique<RootViewModel>();
    m_rootViewModel->setAppState(m_appState.get());
    bindRootView();

    // The timer counts from here but can fire only once the event loop runs; as a member it is
    // stopped if the container is destroyed first, so the startup task never runs on a graph being
    // torn down.
    m_startupTask.setSingleShot(true);
    m_startupTask.setInterval(startupTaskDelay);
    connect(&m_startupTask, &QTimer::timeout, this, &DefaultDependencyContainer::runStartupTask);
    m_startupTask.start();
}

namespace
{
// The fold expression calls setShared(nullptr) on each listed type, left to right.
template<typename... Service> void forgetSharedInstances()
{
    (Service::setShared(nullptr), ...);
}
}

// Runs before any member is destroyed; the list matches every setShared call in the constructor,
// so a service registered there must be added here too or its shared pointer would outlive the
// object.
DefaultDependencyContainer::~DefaultDependencyContainer()
{
    // No view or late callback may reach a service while the members go, in reverse order.
    forgetSharedInstances<SoftwareUpdater, AnalyticsManager, NavigationModel, SettingsManager, HelpMenuCommands,
        GlobalShortcutService, AccessibilityManager, OverlayManager, AppContextDetector, TextProcessor,
        DictionaryManager, StatsManager, WhisperModelDownloadManager, WhisperPreload, DictationManager, AudioManager,
        ServiceManager, AppState, AuthViewModel, UserOnboardingManager, ShortcutRecorderModel, OnboardingDemo>();
}

// The download is started before the preload, both with the runtime from the stored backends; the
// signal is emitted once both calls have returned.
void DefaultDependencyContainer::runStartupTask()
{
    startWhisperModelDownload(m_downloads.get(), m_backends.whisperRuntime);
    preloadWhisperEngine(m_dictation.get(), m_backends.whisperRuntime, m_preload.get());
    Q_EMIT startupTaskFinished();
}

// Each group copies the state once at once and then again on every change signal, so the view
// model starts correct and stays so; the connections use the model as context and end with it.
void DefaultDependencyContainer::bindRootView()
{
    RootViewModel *model = m_rootViewModel.get();
    AccessibilityManager *accessibility = m_accessibility.get();
    // Both accessibility flags are copied together on either signal, so the model never holds one
    // fresh flag and one stale one.
    const auto syncAccessibility = [model, accessibility] {
        model->setAccessibilityAuthorized(accessibility->isAuthorized());
        model->setHasResolvedAuthorizationStatus(accessibility->hasResolvedAuthorizationStatus());
    };
    syncAccessibility();
    connect(accessibility, &AccessibilityManager::isAuthorizedChanged, model, syncAccessibility);
    connect(accessibility, &AccessibilityManager::hasResolvedAuthorizationStatusChanged, model, syncAccessibility);
    connect(
        model, &RootViewModel::permissionStatusRefreshRequested, accessibility, &AccessibilityManager::checkPermission);
    // Called only after the connections exist, so any change it signals reaches the model.
    accessibility->checkPermission();

    AuthViewModel *account = m_auth.get();
    model->setShouldShowSignIn(account->shouldShowSignIn());
    connect(account, &AuthViewModel::shouldShowSignInChanged, model, [model, account] {
        model->setShouldShowSignIn(account->shouldShowSignIn());
    });

    AudioManager *audio = m_audioManager.get();
    const auto syncAudio = [audio, model] {
        model->setMicrophoneAuthorized(audio->microphoneAuthorized());
        model->setSpeechAuthorized(audio->speechAuthorized());
        model->setHasInitializedAuthorizationStatus(audio->hasInitializedAuthorizationStatus());
    };
    syncAudio();
    connect(audio, &AudioManager::microphoneAuthorizedChanged, model, syncAudio);
    connect(audio, &AudioManager::speechAuthorizedChanged, model, syncAudio);
    connect(audio, &AudioManager::hasInitializedAuthorizationStatusChanged, model, syncAudio);
    // One refresh request from the view model reaches both the accessibility check connected above
    // and this audio authorization check.
    connect(model, &RootViewModel::permissionStatusRefreshRequested, audio, &AudioManager::checkAuthorizationStatus);
}

// Like the accessors below, returns a non-owning pointer; ownership stays with the container's
// unique_ptr member.
SoftwareUpdater *DefaultDependencyContainer::updater() const
{
    return m_updater.get();
}

AnalyticsManager *DefaultDependencyContainer::analytics() const
{
    return m_analytics.get();
}

SettingsManager *DefaultDependencyContainer::settingsManager() const
{
    return m_settings.get();
}

HelpMenuCommands *DefaultDependencyContainer::helpMenu() const
{
    return m_helpMenu.get();
}

AccessibilityManager *DefaultDependencyContainer::accessibility() const
{
    return m_accessibility.get();
}

OverlayManager *DefaultDependencyContainer::overlayManager() const
{
    return m_overlay.get();
}

AppContextDetector *DefaultDependencyContainer::contextDetector() const
{
    return m_contextDetector.get();
}

TextProcessor *DefaultDependencyContainer::textProcessor() const
{
    return m_textProcessor.get();
}

DictionaryManager *DefaultDependencyContainer::dictionary() const
{
    return m_dictionary.get();
}

StatsManager *DefaultDependencyContainer::stats() const
{
    return m_stats.get();
}

WhisperModelDownloadManager *DefaultDependencyContainer::modelDownloads() const
{
    return m_downloads.get();
}

WhisperPreload *DefaultDependencyContainer::whisperPreload() const
{
    return m_preload.get();
}

DictationManager *DefaultDependencyContainer::dictation() const
{
    return m_dictation.get();
}

AudioManager *DefaultDependencyContainer::audioManager() const
{
    return m_audioManager.get();
}

ServiceManager *DefaultDependencyContainer::serviceManager() const
{
    return m_serviceManager.get();
}

AppState *DefaultDependencyContainer::appState() const
{
    return m_appState.get();
}

AuthViewModel *DefaultDependencyContainer::auth() const
{
    return m_auth.get();
}

UserOnboardingManager *DefaultDependencyContainer::onboarding() const
{
    return m_onboarding.get();
}

ShortcutRecorderModel *DefaultDependencyContainer::shortcutRecorder() const
{
    return m_shortcutRecorder.get();
}

OnboardingDemo *DefaultDependencyContainer::onboardingDemo() const
{
    return m_onboardingDemo.get();
}

RootViewModel *DefaultDependencyContainer::rootViewModel() const
{
    return m_rootViewModel.get();
}

// Fixed at construction; a bus connection made later does not change it.
bool DefaultDependencyContainer::isServicesProviderRegistered() const
{
    return m_servicesRegistered;
}
