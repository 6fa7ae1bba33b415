/*
 * The constructor makes the given AuthViewModel the shared one and registers the driver as a QML
 * singleton; the destructor sets the shared model back to null, so the shared model exists only
 * while a driver lives. Its invokables write straight into the fakes' public fields or call their
 * helpers, so the views see changes through the same signals the services send.
 */
#pragma once

#include "account/authviewmodel.h"
#include "fakes/fakegooglesigninclient.h"
#include "fakes/fakeidentityservice.h"

#include <QtQml/qqml.h>

// Lets the account views' tests drive the fake identity service and Google client under the
// shared AuthViewModel ("AccountDriver" in Tavlen.Test).
class AccountTestDriver : public QObject
{
    Q_OBJECT
public:
    AccountTestDriver(FakeIdentityService *identity, FakeGoogleSignInClient *google, AuthViewModel *auth)
        : m_identity(identity), m_google(google), m_auth(auth)
    {
        AuthViewModel::setShared(auth);
        qmlRegisterSingletonInstance("Tavlen.Test", 1, 0, "AccountDriver", this);
    }
    ~AccountTestDriver() override
    {
        AuthViewModel::setShared(nullptr);
    }

    // No uid: nobody signed in.
    Q_INVOKABLE void setUser(const QString &uid, bool isAnonymous = false, const QString &email = {},
        const QString &displayName = {}, bool isEmailVerified = false)
    {
        IdentityUser user;
        user.uid = uid;
        user.isAnonymous = isAnonymous;
        user.email = email;
        user.displayName = displayName;
        user.isEmailVerified = isEmailVerified;
        // Goes through the fake's setUser(), so authStateChanged fires only when the user differs.
        m_identity->setUser(user);
    }
    Q_INVOKABLE void setSignOutRefused(bool refused)
    {
        // A refused sign-out leaves the user in place and reports internalError.
        m_identity->signOutError = refused ? IdentityService::Error::internalError : IdentityService::Error::none;
    }
    Q_INVOKABLE void setVerifiedOnReload(bool verified)
    {
        m_identity->verifiedOnReload = verified;
    }
    Q_INVOKABLE int reloads() const
    {
        return m_identity->reloads;
    }
    Q_INVOKABLE int verificationMails() const
    {
        return m_identity->verificationMails;
    }
    Q_INVOKABLE bool isGoogleSignInPending() const
    {
        return m_google->isPending();
    }
    Q_INVOKABLE void succeedGoogleSignIn(const QString &email)
    {
        // The e-mail is passed as the id token, which is the value
        // FakeIdentityService::signInWithGoogle treats as the address.
        m_google->succeed(email);
    }
    Q_INVOKABLE void cancelGoogleSignIn()
    {
        m_google->cancel();
    }
    // Back to the start: nobody signed in, no message, main window.
    Q_INVOKABLE void reset()
    {
        // A pending sign-in is ended as abandoned first, so its waiting coroutine resumes before
        // the user is cleared.
        if (m_google->isPending()) {
            m_google->finish(GoogleSignInClient::Result { GoogleSignInClient::Error::abandoned, {}, {}, {} });
        }
        setSignOutRefused(false);
        m_identity->setUser({});
        m_auth->setShouldShowSignIn(false);
        m_identity->reloads = 0;
        m_identity->verificationMails = 0;
        m_identity->verifiedOnReload = false;
    }

private:
    FakeIdentityService *m_identity;
    FakeGoogleSignInClient *m_google;
    AuthViewModel *m_auth;
};
