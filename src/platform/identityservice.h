#pragma once

#include "identityuser.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <exception>

// The identity service (guest and Google accounts, ID tokens). Lives on the GUI thread and
// emits its signals there.
class IdentityService : public QObject
{
    Q_OBJECT

public:
    // The service's error codes, plus the client's own failures after `internalError`.
    enum class Error {
        none,
        networkError,
        invalidApiKey,
        operationNotAllowed,
        userNotFound,
        userDisabled,
        userTokenExpired,
        invalidRefreshToken,
        invalidIdToken,
        invalidCredential,
        credentialAlreadyInUse,
        emailAlreadyInUse,
        invalidEmail,
        tooManyRequests,
        quotaExceeded,
        internalError,
        wrongPassword,
        weakPassword,
        // the client's own
        notConfigured,
        noCurrentUser,
        userMismatch,
        keychainError,
        invalidResponse,
    };
    Q_ENUM(Error)

    struct IdToken {
        Error error = Error::none;
        QString token;
        QDateTime expiresAt;

        bool ok() const
        {
            return error == Error::none;
        }
    };

    using QObject::QObject;

    // A short English description of an error, as the user may read it.
    static QString errorDescription(Error error);

    // One-time set-up; restores the previous user (if any) and then emits authStateChanged once
    // and restored().
    virtual void configure() = 0;
    virtual bool isConfigured() const = 0;
    // The stored session has been read; until then currentUser() may still become the restored user.
    virtual bool isRestored() const = 0;

    // No user: an invalid IdentityUser.
    virtual IdentityUser currentUser() const = 0;

    // A new guest. Its result is dropped when someone else became the user while it ran.
    virtual QCoro::Task<Error> signInAnonymously() = 0;
    // Signs in with a Google id_token; the Google account replaces a guest user (nothing is linked).
    virtual QCoro::Task<Error> signInWithGoogle(QString idToken, QString accessToken) = 0;
    virtual Error signOut() = 0;
    // The ID token of `user`, which must still be the current user; refreshed when it has
    // expired or when asked to.
    virtual QCoro::Task<IdToken> idToken(IdentityUser user, bool forceRefresh) = 0;
    // Reads the current user's profile again (e-mail, name, verification state).
    virtual QCoro::Task<Error> reloadUser() = 0;
    virtual QCoro::Task<Error> sendEmailVerification() = 0;

Q_SIGNALS:
    // The signed-in user changed (an invalid user: signed out); also once after configure().
    void authStateChanged(const IdentityUser &user);
    // The stored session has been read (after the authStateChanged that reports it).
    void restored();
};

// A failure of the identity service carried through code that throws.
class IdentityServiceError : public std::exception
{
public:
    explicit IdentityServiceError(IdentityService::Error code) : m_code(code)
    { }
    IdentityService::Error code() const
    {
        return m_code;
    }
    const char *what() const noexcept override;

private:
    IdentityService::Error m_code;
};
