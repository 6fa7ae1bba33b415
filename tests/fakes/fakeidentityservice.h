#pragma once

#include "platform/identityservice.h"

#include <QCoroTimer>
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
        Q_EMIT authStateChanged(m_user);
    }
    bool isConfigured() const override
    {
        return m_configured;
    }
    IdentityUser currentUser() const override
    {
        return m_user;
    }
    QCoro::Task<Error> signInAnonymously() override
    {
        setUser(IdentityUser{u"guest-"_qs + QString::number(++m_signUps), true});
        co_return Error::none;
    }
    QCoro::Task<Error> signInWithGoogle(QString, QString) override
    {
        co_return Error::operationNotAllowed;
    }
    Error signOut() override
    {
        setUser({});
        return Error::none;
    }
    QCoro::Task<IdToken> idToken(IdentityUser user, bool forceRefresh) override
    {
        ++tokenRequests;
        lastForceRefresh = forceRefresh;
        if (!m_user.isValid()) {
            co_return IdToken{Error::noCurrentUser, {}, {}};
        }
        if (user.uid != m_user.uid) {
            co_return IdToken{Error::userMismatch, {}, {}};
        }
        if (tokenError != Error::none) {
            co_return IdToken{tokenError, {}, {}};
        }
        co_return IdToken{Error::none, nextToken.isEmpty() ? u"token-of-"_qs + user.uid : nextToken, nextExpiry};
    }
    QCoro::Task<Error> reloadUser() override
    {
        co_return m_user.isValid() ? Error::none : Error::noCurrentUser;
    }
    QCoro::Task<Error> sendEmailVerification() override
    {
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

    int tokenRequests = 0;
    bool lastForceRefresh = false;
    QString nextToken;
    QDateTime nextExpiry;
    Error tokenError = Error::none;

private:
    IdentityUser m_user;
    bool m_configured = false;
    int m_signUps = 0;
};
