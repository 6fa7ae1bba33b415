/*
 * The signed-in user lives in m_user, and setUser() emits authStateChanged only when the new user
 * actually differs. configure() announces the user and restored() only if the session is already
 * restored; otherwise finishRestore() announces both later, unconditionally. Token requests fail
 * unless the requested user is the current one. Sign-ups can be held on the signUpsReleased signal
 * until releaseSignUps(). The public fields set errors and results and count the calls.
 */
#pragma once

#include "platform/identityservice.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QPointer>
#include <QTimer>

// An identity service that hands out the tokens a test sets and counts the requests.
class FakeIdentityService : public IdentityService
{
    Q_OBJECT
public:
    using IdentityService::IdentityService;

    void configure() override
    {
        m_configured = true;
        // m_restored starts true, so by default configure() announces at once; after
        // deferRestore() the announcement waits for finishRestore().
        if (m_restored) {
            Q_EMIT authStateChanged(m_user);
            Q_EMIT restored();
        }
    }
    bool isConfigured() const override
    {
        return m_configured;
    }
    bool isRestored() const override
    {
        return m_restored;
    }
    IdentityUser currentUser() const override
    {
        return m_user;
    }
    // Suspends while holdSignUps is set (until releaseSignUps()); like the real client, the
    // result is dropped when someone else became the user meanwhile.
    QCoro::Task<Error> signInAnonymously() override
    {
        ++signUpRequests;
        const IdentityUser before = m_user;
        // Guards against the service being destroyed while suspended; after resuming without it,
        // no member may be touched.
        QPointer<FakeIdentityService> self(this);
        if (holdSignUps) {
            co_await qCoro(this, &FakeIdentityService::signUpsReleased);
            if (!self) {
                co_return Error::internalError;
            }
        }
        if (signUpError != Error::none) {
            co_return signUpError;
        }
        // Taking `before` ahead of the wait lets this see a user set meanwhile, such as a Google
        // sign-in: that user stays, and the request reports success without creating a guest.
        if (m_user.isValid() && m_user.uid != before.uid) {
            co_return Error::none;
        }
        // Guest uids count up, one per guest created: guest-1, then guest-2, and so on.
        setUser(IdentityUser { u"guest-"_qs + QString::number(++m_signUps), true });
        co_return Error::none;
    }
    // The id_token is taken as the Google account's e-mail address.
    QCoro::Task<Error> signInWithGoogle(QString idToken, QString accessToken) override
    {
        googleTokens << idToken;
        Q_UNUSED(accessToken)
        if (googleError != Error::none) {
            co_return googleError;
        }
        IdentityUser user;
        user.uid = u"google:"_qs + idToken;
        user.email = idToken;
        user.displayName = googleDisplayName;
        setUser(user);
        co_return Error::none;
    }
    Error signOut() override
    {
        if (signOutError != Error::none) {
            return signOutError;
        }
        setUser({});
        return Error::none;
    }
    QCoro::Task<IdToken> idToken(IdentityUser user, bool forceRefresh) override
    {
        ++tokenRequests;
        lastForceRefresh = forceRefresh;
        // Checks run in order: no current user, then a different user, then the set tokenError; a
        // token is issued only after all three pass.
        if (!m_user.isValid()) {
            co_return IdToken { Error::noCurrentUser, {}, {} };
        }
        if (user.uid != m_user.uid) {
            co_return IdToken { Error::userMismatch, {}, {} };
        }
        if (tokenError != Error::none) {
            co_return IdToken { tokenError, {}, {} };
        }
        // Without a set token, one is derived from the uid, so uid guest-1 gives token-of-guest-1;
        // nextExpiry is passed as set and is null by default.
        co_return IdToken { Error::none, nextToken.isEmpty() ? u"token-of-"_qs + user.uid : nextToken, nextExpiry };
    }
    QCoro::Task<Error> reloadUser() override
    {
        ++reloads;
        // Marks the current user verified through setUser(), so observers get authStateChanged.
        if (m_user.isValid() && verifiedOnReload) {
            IdentityUser user = m_user;
            user.isEmailVerified = true;
            setUser(user);
        }
        co_return m_user.isValid() ? Error::none : Error::noCurrentUser;
    }
    QCoro::Task<Error> sendEmailVerification() override
    {
        ++verificationMails;
        co_return m_user.isValid() ? Error::none : Error::noCurrentUser;
    }

    // Emits the auth-state signal as the real service does on a change.
    void setUser(const IdentityUser &user)
    {
        if (!(m_user == user)) {
            m_user = user;
            Q_EMIT authStateChanged(m_user);
        }
    }
    // The stored session is still being read until finishRestore().
    void deferRestore()
    {
        m_restored = false;
    }
    void finishRestore(const IdentityUser &stored)
    {
        // A user set before the restore finished wins over the stored one.
        if (!m_user.isValid()) {
            m_user = stored;
        }
        m_restored = true;
        Q_EMIT authStateChanged(m_user);
        Q_EMIT restored();
    }
    void releaseSignUps()
    {
        holdSignUps = false;
        Q_EMIT signUpsReleased();
    }

    int tokenRequests = 0;
    bool lastForceRefresh = false;
    QString nextToken;
    QDateTime nextExpiry;
    Error tokenError = Error::none;
    int signUpRequests = 0;
    bool holdSignUps = false;
    Error signUpError = Error::none;
    Error signOutError = Error::none;
    Error googleError = Error::none;
    QString googleDisplayName;
    QStringList googleTokens;
    int reloads = 0;
    bool verifiedOnReload = false;
    int verificationMails = 0;

Q_SIGNALS:
    void signUpsReleased();

private:
    IdentityUser m_user;
    bool m_configured = false;
    bool m_restored = true;
    int m_signUps = 0;
};
