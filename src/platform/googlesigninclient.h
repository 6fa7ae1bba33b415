#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

class QWindow;

// The Google sign-in client: an interactive sign-in that ends with the account's ID token,
// and the redirect side that every redirect reaching the application is handed to.
// Lives on the GUI thread.
class GoogleSignInClient : public QObject
{
    Q_OBJECT

public:
    enum class Error {
        none,
        // The user turned the sign-in down (in the browser, or by cancel()).
        cancelled,
        // A newer sign-in or the application's end took its place; nobody is told.
        abandoned,
        browserUnavailable,
        timedOut,
        // The provider or the network failed.
        failed,
    };
    Q_ENUM(Error)

    struct Result {
        Error error = Error::none;
        QString idToken;
        QString accessToken;
        // What went wrong, for the user; empty on success.
        QString description;
    };

    using QObject::QObject;

    virtual void setClientId(const QString &clientId) = 0;
    // Forgets any earlier sign-in of this client.
    virtual void signOut() = 0;
    // One sign-in at a time: a new one ends the pending one as `abandoned`.
    virtual QCoro::Task<Result> signIn(QWindow *presentingWindow) = 0;
    // Ends the pending sign-in, if any, as `cancelled`.
    virtual void cancel() = 0;

    // Takes any URL, whatever its scheme; the result is not used by callers.
    virtual bool handle(const QUrl &url) = 0;

Q_SIGNALS:
    // The query parameters of a redirect (code, state, error ...).
    void redirectReceived(const QVariantMap &parameters);
};
