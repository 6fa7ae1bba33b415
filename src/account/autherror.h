#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <exception>

// A failure of the sign-in itself, with its user-facing description.
class AuthError : public std::exception
{
    Q_GADGET

public:
    enum class Kind {
        configurationError,
        unknownError,
        invalidCredentials,
        invalidEmail,
        weakPassword,
    };
    Q_ENUM(Kind)

    explicit AuthError(Kind kind, QString payload = {});

    Kind kind() const;
    QString payload() const;
    QString errorDescription() const;
    // The "error_kind" of the "Auth Error" event.
    QString kindName() const;
    const char *what() const noexcept override;

private:
    Kind m_kind;
    QString m_payload;
    QByteArray m_what;
};
