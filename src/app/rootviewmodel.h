#pragma once

#include "core/appstate.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// Chooses the window's screen from the permission flags, the stored completion flag and the
// account state, and keeps that stored flag equal to "no permission is missing".
// Its inputs are plain properties so that the composition root (or QML) binds them.
class RootViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool microphoneAuthorized READ microphoneAuthorized WRITE setMicrophoneAuthorized NOTIFY
            microphoneAuthorizedChanged FINAL)
    Q_PROPERTY(
        bool speechAuthorized READ speechAuthorized WRITE setSpeechAuthorized NOTIFY speechAuthorizedChanged FINAL)
    Q_PROPERTY(bool hasInitializedAuthorizationStatus READ hasInitializedAuthorizationStatus WRITE
            setHasInitializedAuthorizationStatus NOTIFY hasInitializedAuthorizationStatusChanged FINAL)
    Q_PROPERTY(bool accessibilityAuthorized READ accessibilityAuthorized WRITE setAccessibilityAuthorized NOTIFY
            accessibilityAuthorizedChanged FINAL)
    Q_PROPERTY(bool hasResolvedAuthorizationStatus READ hasResolvedAuthorizationStatus WRITE
            setHasResolvedAuthorizationStatus NOTIFY hasResolvedAuthorizationStatusChanged FINAL)
    Q_PROPERTY(
        bool shouldShowSignIn READ shouldShowSignIn WRITE setShouldShowSignIn NOTIFY shouldShowSignInChanged FINAL)
    Q_PROPERTY(AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged FINAL)
    Q_PROPERTY(ScreenChoice screen READ screen NOTIFY screenChanged FINAL)

public:
    enum class ScreenChoice {
        permissions,
        signIn,
        main,
    };
    Q_ENUM(ScreenChoice)

    explicit RootViewModel(QObject *parent = nullptr);

    bool microphoneAuthorized() const;
    void setMicrophoneAuthorized(bool authorized);
    bool speechAuthorized() const;
    void setSpeechAuthorized(bool authorized);
    bool hasInitializedAuthorizationStatus() const;
    void setHasInitializedAuthorizationStatus(bool initialized);
    bool accessibilityAuthorized() const;
    void setAccessibilityAuthorized(bool authorized);
    bool hasResolvedAuthorizationStatus() const;
    void setHasResolvedAuthorizationStatus(bool resolved);
    bool shouldShowSignIn() const;
    void setShouldShowSignIn(bool show);
    AppState *appState() const;
    // `state` must outlive the model or be reset first.
    void setAppState(AppState *state);

    bool permissionStatusResolved() const;
    bool isMissingPermissions() const;
    ScreenChoice screen() const;

    // Asks the dictation controller and the accessibility manager to check their status again;
    // their answers arrive later through the bound flags.
    Q_INVOKABLE void refreshPermissionStatus();

Q_SIGNALS:
    void microphoneAuthorizedChanged();
    void speechAuthorizedChanged();
    void hasInitializedAuthorizationStatusChanged();
    void accessibilityAuthorizedChanged();
    void hasResolvedAuthorizationStatusChanged();
    void shouldShowSignInChanged();
    void appStateChanged();
    void screenChanged();
    void permissionStatusRefreshRequested();

private:
    void setFlag(bool &member, bool value, void (RootViewModel::*changed)());
    void syncPermissionsCompletion();
    void evaluate();
    ScreenChoice chooseScreen() const;

    bool m_microphoneAuthorized = false;
    bool m_speechAuthorized = false;
    bool m_hasInitializedAuthorizationStatus = false;
    bool m_accessibilityAuthorized = false;
    bool m_hasResolvedAuthorizationStatus = false;
    bool m_shouldShowSignIn = false;
    QPointer<AppState> m_appState;
    ScreenChoice m_screen = ScreenChoice::main;
};
