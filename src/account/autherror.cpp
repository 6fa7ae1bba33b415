/*
 * Builds a sign-in error. The constructor stores the kind and payload, then renders the
 * description once into UTF-8 bytes, so the pointer what() returns stays valid as long as the
 * error does.
 */
#include "autherror.h"

#include "core/enumname.h"

AuthError::AuthError(Kind kind, QString payload)
    : m_kind(kind), m_payload(std::move(payload)), m_what(errorDescription().toUtf8())
{ }

AuthError::Kind AuthError::kind() const
{
    return m_kind;
}

QString AuthError::payload() const
{
    return m_payload;
}

QString AuthError::errorDescription() const
{
    switch (m_kind) {
    case Kind::configurationError:
        return u"Configuration error: "_qs + m_payload;
    case Kind::unknownError:
        return u"An error occurred: "_qs + m_payload;
    case Kind::invalidCredentials:
        return u"Please enter both email and password."_qs;
    case Kind::invalidEmail:
        return u"Please enter a valid email address."_qs;
    case Kind::weakPassword:
        return u"Password must be at least 6 characters long."_qs;
    }
    // Reached only for a value outside the listed kinds, and gives an empty description.
    return {};
}

QString AuthError::kindName() const
{
    return snakeCaseName(m_kind);
}

const char *AuthError::what() const noexcept
{
    return m_what.constData();
}
