#pragma once

#include "autherror.h"
#include "core/sharedinstance.h"
#include "googlesigninfailure.h"
#include "platform/identityuser.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <exception>
#include <qcoro/qcorotask.h>

class AnalyticsManager;
class GoogleSignInClient;
class IdentityService;

// The one account object: mirrors the identity service's user, keeps a guest account in place,
// signs in with Google and out again, and turns sign-in failures into a message plus an
// "Auth Error" event. Lives on the GUI thread.
class AuthViewModel : public QObject, public SharedInstance<AuthViewModel>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(IdentityUser user READ user NOTIFY userChanged FINAL)
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY userChanged FINAL)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(
        bool shouldShowSignIn READ shouldShowSignIn WRITE setShouldShowSignIn NOTIFY shouldShowSignInChanged FINAL)

public:
    static inline const QString anonymousEnabledKey = u"FirebaseAnonymousEnabled"_qs;
    static inline const QString clientIdKey = u"CLIENT_ID"_qs;

    // `identity` and `google` must outlive the view model; `info` is the application's
    // build information, `identityInfo` the identity service's.
    AuthViewModel(IdentityService *identity, GoogleSignInClient *google, AnalyticsManager *analytics,
        const QVariantMap &info, const QVariantMap &identityInfo, QObject *parent = nullptr);
    ~AuthViewModel() override;

    // Missing or not a boolean counts as enabled.
    static bool anonymousSignInEnabled(const QVariantMap &info);

    IdentityUser user() const;
    bool hasUser() const;
    bool isLoading() const;
    QString errorMessage() const;
    bool shouldShowSignIn() const;
    void setShouldShowSignIn(bool show);

    // The one-time configure step: starts the guest bootstrap once; never fails.
    void configure();
    int configureCount() const;

    // Throws the failure after reporting it (AuthError, IdentityServiceError, GoogleSignInFailure).
    QCoro::Task<> signInWithGoogle();
    // The sign-in screen's Google button: signInWithGoogle with its failure dropped.
    Q_INVOKABLE void continueWithGoogle();
    // The sign-in screen's guest button: hides the screen; with nobody signed in, the guest
    // sign-up is tried again at once.
    Q_INVOKABLE void continueAsGuest();
    Q_INVOKABLE void signOut();
    // The account panel's "Verify": a verification e-mail to the current user; failures dropped.
    Q_INVOKABLE void sendEmailVerification();
    // Reads the current user's profile again, so a verified address shows as such.
    Q_INVOKABLE void reloadUser();

    static QString authErrorMessage(const std::exception &error);
    static QString authErrorKind(const std::exception &error);
    QString googleClientID() const;

    // Guest sign-ups that fail for want of a network are tried again after `first`, doubling
    // up to `max`, while nobody is signed in.
    void setGuestRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds max);
    bool isGuestRetryScheduled() const;

Q_SIGNALS:
    void userChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void shouldShowSignInChanged();

private:
    void onAuthStateChanged(const IdentityUser &user);
    void handleAuthStateChange(const IdentityUser &user);
    QCoro::Task<> ensureAnonymousSession();
    void reportAuthError(const QString &message, const QString &kind);
    void setIsLoading(bool loading);
    void setErrorMessage(const QString &message);
    void scheduleGuestRetry();
    void resetGuestRetry();

    QPointer<IdentityService> m_identity;
    QPointer<GoogleSignInClient> m_google;
    QPointer<AnalyticsManager> m_analytics;
    QVariantMap m_identityInfo;
    IdentityUser m_user;
    bool m_isLoading = false;
    QString m_errorMessage;
    bool m_shouldShowSignIn = false;
    bool m_isConfigured = false;
    bool m_hasBootstrappedAnonymousSession = false;
    bool m_isEnsuringAnonymousSession = false;
    bool m_enableAnonymousAuth = true;
    int m_configureCount = 0;
    QTimer m_guestRetry;
    std::chrono::milliseconds m_firstRetryDelay = std::chrono::seconds(30);
    std::chrono::milliseconds m_maxRetryDelay = std::chrono::minutes(10);
    std::chrono::milliseconds m_nextRetryDelay = m_firstRetryDelay;
};
