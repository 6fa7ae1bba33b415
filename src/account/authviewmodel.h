#pragma once

#include "platform/identityuser.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

class IdentityService;

// The account view model: the signed-in user, and whether the window shows the sign-in screen.
// Lives on the GUI thread.
class AuthViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY userChanged FINAL)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(bool shouldShowSignIn READ shouldShowSignIn WRITE setShouldShowSignIn NOTIFY shouldShowSignInChanged FINAL)

public:
    static inline const QString anonymousEnabledKey = u"FirebaseAnonymousEnabled"_qs;

    // `identity` must outlive the view model; `info` is the application's information list.
    AuthViewModel(IdentityService *identity, const QVariantMap &info, QObject *parent = nullptr);

    // Missing or not a boolean counts as enabled.
    static bool anonymousSignInEnabled(const QVariantMap &info);

    IdentityUser user() const;
    bool hasUser() const;
    bool isLoading() const;
    QString errorMessage() const;
    bool shouldShowSignIn() const;
    void setShouldShowSignIn(bool show);
    bool isAnonymousEnabled() const;

    // The one-time configure step: starts the guest bootstrap once; never fails.
    void configure();
    int configureCount() const;

Q_SIGNALS:
    void userChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void shouldShowSignInChanged();

private:
    void onAuthStateChanged(const IdentityUser &user);
    QCoro::Task<> ensureUser();

    QPointer<IdentityService> m_identity;
    IdentityUser m_user;
    bool m_isLoading = false;
    QString m_errorMessage;
    bool m_shouldShowSignIn = false;
    bool m_isAnonymousEnabled = true;
    bool m_guestBootstrapStarted = false;
    bool m_isSigningIn = false;
    int m_configureCount = 0;
};
