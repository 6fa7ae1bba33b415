#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// A failed or cancelled interactive Google sign-in, carrying the client's description.
class GoogleSignInFailure : public std::exception
{
public:
    explicit GoogleSignInFailure(QString description);
    QString description() const;
    const char *what() const noexcept override;

private:
    QString m_description;
    QByteArray m_what;
};
