/*
 * Holds the Google client's description, plus a UTF-8 copy made once at construction, which what()
 * returns.
 */
#include "googlesigninfailure.h"

GoogleSignInFailure::GoogleSignInFailure(QString description)
    : m_description(std::move(description)), m_what(m_description.toUtf8())
{ }

QString GoogleSignInFailure::description() const
{
    return m_description;
}

const char *GoogleSignInFailure::what() const noexcept
{
    return m_what.constData();
}
