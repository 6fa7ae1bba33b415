#pragma once

#include "platform/googlesigninclient.h"

#include <memory>

class QOAuthHttpServerReplyHandler;

// Receives the browser's redirect on a loopback HTTP listener (127.0.0.1 only; Qt's default
// would listen on every interface). It listens only between startListening() and
// stopListening(), that is while a sign-in waits for its redirect.
class LoopbackGoogleSignInClient : public GoogleSignInClient
{
    Q_OBJECT

public:
    explicit LoopbackGoogleSignInClient(QObject *parent = nullptr);
    ~LoopbackGoogleSignInClient() override;

    bool handle(const QUrl &url) override;

    // The redirect address to give the authorisation server; empty when no port was free.
    QUrl startListening();
    void stopListening();
    bool isListening() const;
    QUrl redirectUri() const;

private:
    std::unique_ptr<QOAuthHttpServerReplyHandler> m_replyHandler;
};
