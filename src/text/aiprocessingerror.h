#pragma once

#include <QObject>
#include <QString>
#include <exception>

// The error of enhancement; each caller maps the codes to texts of its own.
class AIProcessingError : public std::exception
{
    Q_GADGET

public:
    enum class Code {
        serverError, // message: "HTTP <status>: <body>"
        networkTimeout,
        rateLimited,
        invalidResponse,
        noAPIKey,
        noValidTarget,
        forceUpdateRequired,
    };
    Q_ENUM(Code)

    explicit AIProcessingError(Code code, QString message = {});

    Code code() const
    {
        return m_code;
    }
    // Only serverError carries one.
    QString message() const
    {
        return m_message;
    }
    const char *what() const noexcept override;

private:
    Code m_code;
    QString m_message;
};
