#include "dependencycontainer.h"

#include "account/authviewmodel.h"
#include "core/appstate.h"
#include "dictation/accessibilitymanager.h"
#include "dictation/overlaymanager.h"
#include "rootviewmodel.h"
#include "text/servicemanager.h"
#include "text/textprocessor.h"

#include <QTimer>

DefaultDependencyContainer::DefaultDependencyContainer(
    SharedObjects shared, AudioManagerSlot audioManager, QDBusConnection servicesBus, QObject *parent)
    : QObject(parent), m_shared(std::move(shared)), m_audioManager(std::move(audioManager))
{
    if (m_shared.textProcessor) {
        m_shared.textProcessor->setHasRequestedOptionalUpdate(false);
    }
    if (m_shared.serviceManager) {
        m_shared.serviceManager->setSettingsManager(m_shared.settingsManager);
        m_servicesRegistered = servicesBus.isConnected() && m_shared.serviceManager->registerOn(servicesBus);
    }
}

DefaultDependencyContainer::~DefaultDependencyContainer() = default;

SettingsManager *DefaultDependencyContainer::settingsManager() const
{
    return m_shared.settingsManager;
}

OverlayManager *DefaultDependencyContainer::overlayManager() const
{
    return m_shared.overlayManager;
}

TextProcessor *DefaultDependencyContainer::textProcessor() const
{
    return m_shared.textProcessor;
}

QObject *DefaultDependencyContainer::audioManager()
{
    QObject *controller = m_audioManager.shared ? m_audioManager.shared() : nullptr;
    if (!controller) {
        return nullptr;
    }
    if (m_audioManager.wire) {
        m_audioManager.wire(controller, m_shared.overlayManager, m_shared.textProcessor);
    }
    if (m_shared.overlayManager) {
        // Replaces the earlier action, so the overlay's Stop stops the dictation once.
        m_shared.overlayManager->setOnStopRecording(
            [weak = QPointer<QObject>(controller), stop = m_audioManager.stopRecording] {
                if (weak && stop) {
                    stop(weak);
                }
            });
    }
    return controller;
}

AppState *DefaultDependencyContainer::appState()
{
    if (!m_appState) {
        m_appState = std::make_unique<AppState>(m_shared.store);
    }
    return m_appState.get();
}

AuthViewModel *DefaultDependencyContainer::auth()
{
    if (!m_auth) {
        m_auth = std::make_unique<AuthViewModel>(
            m_shared.identity, m_shared.googleSignIn, m_shared.analytics, m_shared.info, m_shared.identityInfo);
        AuthViewModel::setShared(m_auth.get());
        // Runs after this read has returned, on the GUI thread.
        QTimer::singleShot(0, m_auth.get(), [model = m_auth.get()] {
            model->configure();
        });
    }
    return m_auth.get();
}

bool DefaultDependencyContainer::isServicesProviderRegistered() const
{
    return m_servicesRegistered;
}

void DefaultDependencyContainer::bindRootView(RootViewModel *model)
{
    if (!model) {
        return;
    }
    if (AccessibilityManager *accessibility = AccessibilityManager::shared()) {
        const auto syncAccessibility = [model, accessibility] {
            model->setAccessibilityAuthorized(accessibility->isAuthorized());
            model->setHasResolvedAuthorizationStatus(accessibility->hasResolvedAuthorizationStatus());
        };
        syncAccessibility();
        connect(accessibility, &AccessibilityManager::isAuthorizedChanged, model, syncAccessibility);
        connect(accessibility, &AccessibilityManager::hasResolvedAuthorizationStatusChanged, model, syncAccessibility);
        connect(model, &RootViewModel::permissionStatusRefreshRequested, accessibility,
            &AccessibilityManager::checkPermission);
        // The view asked once before it was bound.
        accessibility->checkPermission();
    }
    AuthViewModel *account = auth();
    model->setShouldShowSignIn(account->shouldShowSignIn());
    connect(account, &AuthViewModel::shouldShowSignInChanged, model, [model, account] {
        model->setShouldShowSignIn(account->shouldShowSignIn());
    });
    if (m_audioManager.bindPermissions) {
        if (QObject *controller = audioManager()) {
            m_audioManager.bindPermissions(controller, model);
        }
    }
}
