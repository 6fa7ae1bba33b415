#include "loopbackgooglesigninclient.h"

#include <QHostAddress>
#include <QOAuthHttpServerReplyHandler>
#include <QUrlQuery>

LoopbackGoogleSignInClient::LoopbackGoogleSignInClient(QObject *parent)
    : GoogleSignInClient(parent)
    , m_replyHandler(std::make_unique<QOAuthHttpServerReplyHandler>(QHostAddress::LocalHost, quint16(0)))
{
    // The handler starts listening when made; it listens only while a sign-in waits.
    m_replyHandler->close();
    // Qt 6.4 hands the query values on still percent-encoded; decode them as handle() does.
    connect(m_replyHandler.get(), &QAbstractOAuthReplyHandler::callbackReceived, this,
            [this](const QVariantMap &encoded) {
                QVariantMap parameters;
                for (auto it = encoded.cbegin(); it != encoded.cend(); ++it) {
                    parameters.insert(it.key(), QUrl::fromPercentEncoding(it.value().toString().toUtf8()));
                }
                Q_EMIT redirectReceived(parameters);
            });
}

LoopbackGoogleSignInClient::~LoopbackGoogleSignInClient()
{
    m_replyHandler->close();
}

bool LoopbackGoogleSignInClient::handle(const QUrl &url)
{
    if (!url.isValid()) {
        return false;
    }
    QVariantMap parameters;
    const QUrlQuery query(url);
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        parameters.insert(key, value);
    }
    Q_EMIT redirectReceived(parameters);
    return true;
}

QUrl LoopbackGoogleSignInClient::startListening()
{
    if (!m_replyHandler->isListening() && !m_replyHandler->listen(QHostAddress::LocalHost, 0)) {
        return {};
    }
    return redirectUri();
}

void LoopbackGoogleSignInClient::stopListening()
{
    m_replyHandler->close();
}

bool LoopbackGoogleSignInClient::isListening() const
{
    return m_replyHandler->isListening();
}

QUrl LoopbackGoogleSignInClient::redirectUri() const
{
    return m_replyHandler->isListening() ? QUrl(m_replyHandler->callback()) : QUrl();
}
