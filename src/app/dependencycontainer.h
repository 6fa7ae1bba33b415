#pragma once

#include "platformbackends.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>

class AccessibilityManager;
class AnalyticsManager;
class AppContextDetector;
class AppState;
class AudioManager;
class AuthViewModel;
class DictationManager;
class DictionaryManager;
class HelpMenuCommands;
class InsertionSelectionPaster;
class NavigationModel;
class OnboardingDemo;
class OverlayManager;
class RootViewModel;
class ServiceManager;
class SettingsManager;
class ShortcutRecorderModel;
class SoftwareUpdater;
class StatsManager;
class TextProcessor;
class UserOnboardingManager;
class WhisperModelDownloadManager;
class WhisperPreload;

// The composition root: builds every service over the platform backends, in start-up order,
// hands each its peers, and owns them. Each service is also the process's shared instance while
// the container lives, which is how the QML singletons reach it. Used on the GUI thread.
class DefaultDependencyContainer : public QObject
{
    Q_OBJECT

public:
    // The model work of the start-up (the Whisper model's download and preload) waits this long,
    // off the path to the first window.
    static constexpr std::chrono::milliseconds startupTaskDelay { 500 };

    explicit DefaultDependencyContainer(const PlatformBackends &backends, QObject *parent = nullptr);
    // Destroys the services in reverse order, users before what they use.
    ~DefaultDependencyContainer() override;

    const PlatformBackends &backends() const
    {
        return m_backends;
    }
    SoftwareUpdater *updater() const;
    AnalyticsManager *analytics() const;
    SettingsManager *settingsManager() const;
    HelpMenuCommands *helpMenu() const;
    AccessibilityManager *accessibility() const;
    OverlayManager *overlayManager() const;
    AppContextDetector *contextDetector() const;
    TextProcessor *textProcessor() const;
    DictionaryManager *dictionary() const;
    StatsManager *stats() const;
    WhisperModelDownloadManager *modelDownloads() const;
    WhisperPreload *whisperPreload() const;
    DictationManager *dictation() const;
    AudioManager *audioManager() const;
    ServiceManager *serviceManager() const;
    AppState *appState() const;
    AuthViewModel *auth() const;
    UserOnboardingManager *onboarding() const;
    ShortcutRecorderModel *shortcutRecorder() const;
    OnboardingDemo *onboardingDemo() const;
    // The window's screen choice, bound to the permission flags and the account state.
    RootViewModel *rootViewModel() const;

    bool isServicesProviderRegistered() const;

Q_SIGNALS:
    // The delayed start-up task (model download, then preload) has run.
    void startupTaskFinished();

private:
    void runStartupTask();
    void bindRootView();

    PlatformBackends m_backends;
    // Declared in start-up order; destroyed in reverse.
    std::unique_ptr<SoftwareUpdater> m_updater;
    std::unique_ptr<AnalyticsManager> m_analytics;
    std::unique_ptr<NavigationModel> m_navigation;
    std::unique_ptr<SettingsManager> m_settings;
    std::unique_ptr<HelpMenuCommands> m_helpMenu;
    std::unique_ptr<AccessibilityManager> m_accessibility;
    std::unique_ptr<OverlayManager> m_overlay;
    std::unique_ptr<AppContextDetector> m_contextDetector;
    std::unique_ptr<TextProcessor> m_textProcessor;
    std::unique_ptr<DictionaryManager> m_dictionary;
    std::unique_ptr<StatsManager> m_stats;
    std::unique_ptr<WhisperModelDownloadManager> m_downloads;
    std::unique_ptr<WhisperPreload> m_preload;
    std::unique_ptr<DictationManager> m_dictation;
    std::unique_ptr<AudioManager> m_audioManager;
    std::unique_ptr<InsertionSelectionPaster> m_selectionPaster;
    std::unique_ptr<ServiceManager> m_serviceManager;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<AuthViewModel> m_auth;
    std::unique_ptr<UserOnboardingManager> m_onboarding;
    // The settings page's shortcut recorder; gone before the shortcut service it suspends.
    std::unique_ptr<ShortcutRecorderModel> m_shortcutRecorder;
    std::unique_ptr<OnboardingDemo> m_onboardingDemo;
    std::unique_ptr<RootViewModel> m_rootViewModel;
    QTimer m_startupTask;
    bool m_servicesRegistered = false;
};
