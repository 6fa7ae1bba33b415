#pragma once

#include <QObject>
#include <QUrl>
#include <QVariantMap>

// The Google sign-in client's redirect side: every redirect that reaches the application is
// handed to it. The sign-in flow that consumes the redirect is built on top of this.
class GoogleSignInClient : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Takes any URL, whatever its scheme; the result is not used by callers.
    virtual bool handle(const QUrl &url) = 0;

Q_SIGNALS:
    // The query parameters of a redirect (code, state, error ...).
    void redirectReceived(const QVariantMap &parameters);
};
