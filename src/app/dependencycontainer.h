#pragma once

#include "audiomanagerslot.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <memory>

class AnalyticsManager;
class AppState;
class AuthViewModel;
class GoogleSignInClient;
class IdentityService;
class OverlayManager;
class QSettings;
class RootViewModel;
class ServiceManager;
class SettingsManager;
class TextProcessor;

// The composition root's view of the shared objects: hands them to the root content and wires
// them together. Used on the GUI thread.
class DefaultDependencyContainer : public QObject
{
    Q_OBJECT

public:
    struct SharedObjects {
        SettingsManager *settingsManager = nullptr;
        OverlayManager *overlayManager = nullptr;
        TextProcessor *textProcessor = nullptr;
        IdentityService *identity = nullptr;
        ServiceManager *serviceManager = nullptr;
        QSettings *store = nullptr; // the user's defaults, for AppState
        QVariantMap info; // the application's build information, for the account view model
        GoogleSignInClient *googleSignIn = nullptr;
        AnalyticsManager *analytics = nullptr;
        QVariantMap identityInfo; // the identity service's list (the Google client identifier)
    };

    // Every object in `shared` must outlive the container. Offers the Services provider on
    // `servicesBus` (an unconnected bus offers nothing).
    DefaultDependencyContainer(
        SharedObjects shared, AudioManagerSlot audioManager, QDBusConnection servicesBus, QObject *parent = nullptr);
    ~DefaultDependencyContainer() override;

    SettingsManager *settingsManager() const;
    OverlayManager *overlayManager() const;
    TextProcessor *textProcessor() const;
    // Wires on every read: the controller gets the overlay and the enhancement client, and the
    // overlay's stop action is replaced by one that stops this controller (held weakly).
    QObject *audioManager();
    AppState *appState();
    // The first read creates the view model and queues its one configure step.
    AuthViewModel *auth();

    bool isServicesProviderRegistered() const;

    // Binds the root view's inputs: accessibility trust, the account state and, once present,
    // the dictation controller's permission flags.
    void bindRootView(RootViewModel *model);

private:
    SharedObjects m_shared;
    AudioManagerSlot m_audioManager;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<AuthViewModel> m_auth;
    bool m_servicesRegistered = false;
};
