#pragma once

#include "platform/googlesigninclient.h"

#include <QNetworkAccessManager>
#include <QUrl>
#include <chrono>
#include <memory>

class QOAuthHttpServerReplyHandler;
class SignInAttempt;

// Google sign-in in the system browser (OpenID Connect authorisation code flow with PKCE S256).
// The provider's endpoints come from its discovery document; the browser's redirect reaches a
// loopback HTTP listener (127.0.0.1 only; Qt's default would listen on every interface) on a
// free port, which listens only while a sign-in waits for its redirect. No token is kept.
class LoopbackGoogleSignInClient : public GoogleSignInClient
{
    Q_OBJECT

public:
    struct Options {
        // Empty: $TAVLEN_OAUTH_ISSUER, else Google's issuer.
        QUrl issuer;
        std::chrono::milliseconds timeout = std::chrono::minutes(5);
        // Sent in the code exchange only when set; never logged.
        QString clientSecret;
    };

    explicit LoopbackGoogleSignInClient(QObject *parent = nullptr);
    explicit LoopbackGoogleSignInClient(Options options, QObject *parent = nullptr);
    ~LoopbackGoogleSignInClient() override;

    static QUrl issuerFromEnvironment();

    void setClientId(const QString &clientId) override;
    void signOut() override;
    QCoro::Task<Result> signIn(QWindow *presentingWindow) override;
    void cancel() override;
    bool handle(const QUrl &url) override;

    // The redirect address to give the authorisation server; empty when no port was free.
    QUrl startListening();
    void stopListening();
    bool isListening() const;
    QUrl redirectUri() const;
    bool isSignInPending() const;

private:
    void onRedirect(const QVariantMap &parameters);
    // Ends the pending attempt (if any) with `result` and stops listening.
    void endAttempt(const Result &result);
    Result conclude(const std::shared_ptr<SignInAttempt> &attempt, Result result);

    Options m_options;
    QString m_clientId;
    QNetworkAccessManager m_network;
    std::unique_ptr<QOAuthHttpServerReplyHandler> m_replyHandler;
    std::shared_ptr<SignInAttempt> m_attempt;
};
