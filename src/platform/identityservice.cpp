/*
 * Turns the identity service's error codes into text. IdentityServiceError::what() gives the
 * code's enumerator name through Qt's meta-enum, and errorDescription gives a short English
 * sentence for the user.
 */
#include "identityservice.h"

#include <QMetaEnum>

const char *IdentityServiceError::what() const noexcept
{
    // valueToKey returns null for a value that names no enumerator, and the generic text stands in
    // then.
    const char *key = QMetaEnum::fromType<IdentityService::Error>().valueToKey(int(m_code));
    return key ? key : "identity service error";
}

QString IdentityService::errorDescription(Error error)
{
    switch (error) {
    case Error::none:
        // No error gives an empty string, so an empty description means success.
        return {};
    case Error::networkError:
        return u"A network error occurred."_qs;
    case Error::invalidApiKey:
        return u"The application's identity-service key is not valid."_qs;
    case Error::operationNotAllowed:
        return u"This way of signing in is not enabled."_qs;
    case Error::userNotFound:
        return u"There is no user record for this account."_qs;
    case Error::userDisabled:
        return u"This account has been disabled."_qs;
    case Error::userTokenExpired:
    // Both an expired token and a rejected refresh token ask the user to sign in again.
    case Error::invalidRefreshToken:
        return u"The sign-in has expired. Please sign in again."_qs;
    case Error::invalidIdToken:
        return u"The sign-in token is not valid."_qs;
    case Error::invalidCredential:
        return u"The supplied credential is malformed or has expired."_qs;
    case Error::credentialAlreadyInUse:
        return u"This credential is already associated with another account."_qs;
    case Error::emailAlreadyInUse:
        return u"The email address is already in use by another account."_qs;
    case Error::invalidEmail:
        return u"The email address is badly formatted."_qs;
    case Error::tooManyRequests:
        return u"Too many requests. Try again later."_qs;
    case Error::quotaExceeded:
        return u"The quota for this operation has been exceeded."_qs;
    case Error::wrongPassword:
        return u"The password is invalid."_qs;
    case Error::weakPassword:
        return u"The password must be 6 characters long or more."_qs;
    case Error::notConfigured:
        return u"The identity service is not configured."_qs;
    case Error::noCurrentUser:
        return u"Nobody is signed in."_qs;
    case Error::userMismatch:
        return u"The signed-in user changed."_qs;
    case Error::keychainError:
        return u"The keychain could not be read."_qs;
    case Error::internalError:
    // These fall out of the switch to the generic message, as does any value that names no
    // enumerator.
    case Error::invalidResponse:
        break;
    }
    return u"An internal error has occurred."_qs;
}
