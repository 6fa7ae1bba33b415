/*
 * Runs a Google sign-in in the system browser: signIn reads the issuer's discovery document, opens
 * the authorization URL with a random state and a PKCE challenge, waits for the browser's redirect
 * to a loopback listener, then trades the code for tokens. Each sign-in is a SignInAttempt held in
 * m_attempt. A newer signIn, cancel, signOut, quitting, destruction or the attempt's own timer
 * ends it, and the coroutine checks for this after every await. Redirects arrive as
 * redirectReceived, from the listener or from handle, and onRedirect passes on only one that
 * carries the pending attempt's state.
 */
#include "loopbackgooglesigninclient.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QOAuthHttpServerReplyHandler>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>
#include <optional>

Q_LOGGING_CATEGORY(lcGoogleSignIn, "tavlen.platform.googlesignin")

namespace
{
// Each network transfer, discovery and code exchange, stops after 30 s of no progress; the
// attempt's own timeout is separate.
constexpr int requestTimeoutMs = 30000;
const QString defaultIssuer = QStringLiteral("https://accounts.google.com");

// For 32 bytes, fillRange writes 8 random 32-bit words, and unpadded base64url turns the 32 bytes
// into 43 URL-safe characters.
QString randomUrlSafe(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// This is the PKCE S256 challenge: the SHA-256 of the verifier's Latin-1 bytes, unpadded
// base64url, so 43 characters for any verifier.
QString challengeFor(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Codes and tokens go only to https endpoints; plain http only on this machine (tests).
bool isSafeEndpoint(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (url.scheme() == u"https") {
        return true;
    }
    const QHostAddress host(url.host());
    return url.scheme() == u"http" && (host.isLoopback() || url.host() == u"localhost");
}

using Result = GoogleSignInClient::Result;
using Error = GoogleSignInClient::Error;

// Only the error and the description are set; the two fields between them stay default.
Result failure(Error error, const QString &description)
{
    return Result { error, {}, {}, description };
}

Result cancelled()
{
    return failure(Error::cancelled, QStringLiteral("The user canceled the sign-in flow."));
}
}

// One interactive sign-in: its secrets, its time-out, and how it ended.
class SignInAttempt : public QObject
{
    Q_OBJECT
public:
    // Sent in the authorization URL, and compared by onRedirect to tell this attempt's redirect
    // from any other request.
    QString state = randomUrlSafe(32);
    // Only its hash leaves in the authorization URL; the verifier itself goes only into the code
    // exchange.
    QString verifier = randomUrlSafe(32);
    QUrl redirectUri;
    // The redirect with this attempt's state, once it came.
    std::optional<QVariantMap> redirect;
    // How it ended before its redirect was used (cancel, time-out, a newer sign-in), or its result.
    std::optional<Result> ending;
    // Started in signIn before discovery, so it covers the network calls as well as the wait for
    // the browser; on firing it ends the attempt with timedOut.
    QTimer timeout;

    bool isEnded() const
    {
        return ending.has_value();
    }
    bool isWoken() const
    {
        return ending.has_value() || redirect.has_value();
    }
    // The first ending wins: later calls, such as a timeout after a cancel, change nothing and
    // emit nothing.
    void end(const Result &result)
    {
        if (!ending) {
            ending = result;
            timeout.stop();
            Q_EMIT ended();
        }
    }
    // Emits the same ended signal as end but leaves ending empty, so a waiter tells a redirect
    // from an ending with isEnded.
    void redirected(const QVariantMap &parameters)
    {
        if (!isWoken()) {
            redirect = parameters;
            Q_EMIT ended();
        }
    }

Q_SIGNALS:
    void ended();
};

LoopbackGoogleSignInClient::LoopbackGoogleSignInClient(QObject *parent) : LoopbackGoogleSignInClient(Options {}, parent)
{ }

LoopbackGoogleSignInClient::LoopbackGoogleSignInClient(Options options, QObject *parent)
    : GoogleSignInClient(parent)
    , m_options(std::move(options))
    , m_replyHandler(std::make_unique<QOAuthHttpServerReplyHandler>(QHostAddress::LocalHost, quint16(0)))
{
    if (m_options.issuer.isEmpty()) {
        m_options.issuer = issuerFromEnvironment();
    }
    // Replies are deleted after they finish, so signIn reads them after its await and never
    // deletes them.
    m_network.setAutoDeleteReplies(true);
    // The handler starts listening when made; it listens only while a sign-in waits.
    m_replyHandler->close();
    m_replyHandler->setCallbackText(u"Tavlen received the sign-in. You can close this tab."_qs);
    // Qt 6.4 hands the query values on still percent-encoded; decode them as handle() does.
    connect(
        m_replyHandler.get(), &QAbstractOAuthReplyHandler::callbackReceived, this, [this](const QVariantMap &encoded) {
            // Values arrive percent-encoded; decoding them here gives onRedirect the same form
            // that handle produces.
            QVariantMap parameters;
            for (auto it = encoded.cbegin(); it != encoded.cend(); ++it) {
                parameters.insert(it.key(), QUrl::fromPercentEncoding(it.value().toString().toUtf8()));
            }
            Q_EMIT redirectReceived(parameters);
        });
    // Both the listener and handle reach onRedirect through this one signal.
    connect(this, &GoogleSignInClient::redirectReceived, this, &LoopbackGoogleSignInClient::onRedirect);
    // A browser tab left open must not keep the process's sign-in alive past its end.
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            endAttempt(failure(Error::abandoned, {}));
        });
    }
}

// Ending the attempt wakes a suspended signIn before the listener closes.
LoopbackGoogleSignInClient::~LoopbackGoogleSignInClient()
{
    endAttempt(failure(Error::abandoned, {}));
    m_replyHandler->close();
}

QUrl LoopbackGoogleSignInClient::issuerFromEnvironment()
{
    // A blank or whitespace-only variable falls back to Google's issuer.
    const QString issuer = qEnvironmentVariable("TAVLEN_OAUTH_ISSUER").trimmed();
    return QUrl(issuer.isEmpty() ? defaultIssuer : issuer);
}

void LoopbackGoogleSignInClient::setClientId(const QString &clientId)
{
    m_clientId = clientId;
}

void LoopbackGoogleSignInClient::signOut()
{
    // Nothing of a sign-in is kept, so there is nothing to forget but a pending one.
    endAttempt(failure(Error::abandoned, {}));
}

void LoopbackGoogleSignInClient::cancel()
{
    endAttempt(cancelled());
}

bool LoopbackGoogleSignInClient::isSignInPending() const
{
    return m_attempt != nullptr;
}

// m_attempt is cleared before end emits, so code reacting to ended already sees no pending sign-in
// and may start a new one.
void LoopbackGoogleSignInClient::endAttempt(const Result &result)
{
    if (m_attempt) {
        std::shared_ptr<SignInAttempt> attempt = std::exchange(m_attempt, nullptr);
        stopListening();
        attempt->end(result);
    }
}

// Clears m_attempt only when it is still this attempt, since a newer signIn may have replaced it.
// Because end keeps the first ending, the returned Result is that first one: a timeout that fired
// during discovery wins over the failure passed in.
Result LoopbackGoogleSignInClient::conclude(const std::shared_ptr<SignInAttempt> &attempt, Result result)
{
    if (m_attempt == attempt) {
        m_attempt.reset();
        stopListening();
    }
    attempt->end(result);
    return *attempt->ending;
}

// Each condition is enough to drop the request: no pending attempt, an attempt already woken, or a
// state that differs.
void LoopbackGoogleSignInClient::onRedirect(const QVariantMap &parameters)
{
    // The browser's favicon request, a forged or a stale redirect: none carries this state.
    if (!m_attempt || m_attempt->isWoken() || parameters.value(u"state"_qs).toString() != m_attempt->state) {
        qCDebug(lcGoogleSignIn) << "ignored a request without the pending sign-in's state";
        return;
    }
    m_attempt->redirected(parameters);
}

QCoro::Task<Result> LoopbackGoogleSignInClient::signIn(QWindow *presentingWindow)
{
    Q_UNUSED(presentingWindow) // the system browser stands in for a sign-in window
    // One at a time: the pending sign-in ends quietly.
    endAttempt(failure(Error::abandoned, {}));
    auto attempt = std::make_shared<SignInAttempt>();
    m_attempt = attempt;
    // Becomes null if this client is destroyed while the coroutine is suspended; it is checked
    // after every await before any member is used.
    QPointer<LoopbackGoogleSignInClient> self(this);
    attempt->timeout.setSingleShot(true);
    connect(&attempt->timeout, &QTimer::timeout, attempt.get(), [a = attempt.get()] {
        a->end(failure(Error::timedOut, u"The sign-in was not completed in the browser."_qs));
    });
    attempt->timeout.start(m_options.timeout);

    if (m_clientId.isEmpty()) {
        co_return conclude(attempt, failure(Error::failed, u"No client identifier is configured."_qs));
    }

    // The provider's endpoints.
    QUrl discoveryUrl = m_options.issuer;
    discoveryUrl.setPath(discoveryUrl.path().chopped(discoveryUrl.path().endsWith(u'/') ? 1 : 0)
        + u"/.well-known/openid-configuration"_qs);
    QNetworkRequest discoveryRequest(discoveryUrl);
    discoveryRequest.setTransferTimeout(requestTimeoutMs);
    QNetworkReply *discoveryReply = m_network.get(discoveryRequest);
    co_await discoveryReply;
    if (!self) {
        co_return failure(Error::abandoned, {});
    }
    if (attempt->isEnded()) {
        co_return conclude(attempt, *attempt->ending);
    }
    // With no HTTP response the status reads as 0, which fails the check below like any status
    // other than 200.
    const int discoveryStatus = discoveryReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonObject discovery = QJsonDocument::fromJson(discoveryReply->readAll()).object();
    const QUrl authorizationEndpoint(discovery.value(u"authorization_endpoint").toString());
    const QUrl tokenEndpoint(discovery.value(u"token_endpoint").toString());
    if (discoveryStatus != 200 || !isSafeEndpoint(authorizationEndpoint) || !isSafeEndpoint(tokenEndpoint)) {
        qCDebug(lcGoogleSignIn) << "no usable discovery document at" << discoveryUrl << discoveryStatus;
        co_return conclude(attempt, failure(Error::failed, u"The sign-in service could not be reached."_qs));
    }

    // Listening starts only once the endpoints are known, so no port is open during discovery.
    attempt->redirectUri = startListening();
    if (attempt->redirectUri.isEmpty()) {
        co_return conclude(attempt, failure(Error::failed, u"No local port was free for the sign-in."_qs));
    }
    QUrl authorization = authorizationEndpoint;
    QUrlQuery query(authorization);
    query.addQueryItem(u"response_type"_qs, u"code"_qs);
    query.addQueryItem(u"client_id"_qs, m_clientId);
    query.addQueryItem(u"redirect_uri"_qs, attempt->redirectUri.toString());
    query.addQueryItem(u"scope"_qs, u"openid email profile"_qs);
    query.addQueryItem(u"state"_qs, attempt->state);
    query.addQueryItem(u"code_challenge"_qs, challengeFor(attempt->verifier));
    query.addQueryItem(u"code_challenge_method"_qs, u"S256"_qs);
    // QUrlQuery leaves '+' and other delimiters alone; encode every value fully.
    QUrlQuery encoded;
    // Each value is decoded and then fully percent-encoded, so a '+' in a value becomes "%2B" and
    // cannot be read as a space.
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        encoded.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    authorization.setQuery(encoded);
    if (!QDesktopServices::openUrl(authorization)) {
        co_return conclude(attempt, failure(Error::browserUnavailable, u"The browser could not be opened."_qs));
    }

    // Waits only when nothing has woken the attempt yet, since an ended signal emitted before this
    // point would never resume the await.
    if (!attempt->isWoken()) {
        co_await qCoro(attempt.get(), &SignInAttempt::ended);
    }
    if (!self) {
        co_return failure(Error::abandoned, {});
    }
    if (attempt->isEnded()) {
        co_return conclude(attempt, *attempt->ending);
    }
    // The redirect came, so the timer must not end the attempt during the code exchange.
    attempt->timeout.stop();
    // The redirect came: the browser is done with the listener.
    if (m_attempt == attempt) {
        stopListening();
    }
    const QVariantMap redirect = *attempt->redirect;
    const QString providerError = redirect.value(u"error"_qs).toString();
    // A user who declines on the provider's page counts as a cancel, not a failure.
    if (providerError == u"access_denied") {
        co_return conclude(attempt, cancelled());
    }
    const QString code = redirect.value(u"code"_qs).toString();
    if (!providerError.isEmpty() || code.isEmpty()) {
        qCDebug(lcGoogleSignIn) << "the provider refused the sign-in:" << providerError;
        co_return conclude(attempt, failure(Error::failed, u"The sign-in was refused by the provider."_qs));
    }

    QUrlQuery form;
    form.addQueryItem(u"grant_type"_qs, u"authorization_code"_qs);
    // Values are encoded before they are added, because QUrlQuery leaves delimiters such as '+' as
    // they are; the verifier is base64url and needs no encoding.
    form.addQueryItem(u"code"_qs, QString::fromLatin1(QUrl::toPercentEncoding(code)));
    form.addQueryItem(
        u"redirect_uri"_qs, QString::fromLatin1(QUrl::toPercentEncoding(attempt->redirectUri.toString())));
    form.addQueryItem(u"client_id"_qs, QString::fromLatin1(QUrl::toPercentEncoding(m_clientId)));
    form.addQueryItem(u"code_verifier"_qs, attempt->verifier);
    if (!m_options.clientSecret.isEmpty()) {
        form.addQueryItem(u"client_secret"_qs, QString::fromLatin1(QUrl::toPercentEncoding(m_options.clientSecret)));
    }
    QNetworkRequest tokenRequest(tokenEndpoint);
    tokenRequest.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    tokenRequest.setTransferTimeout(requestTimeoutMs);
    // The body carries the code and the verifier: no redirect may take them elsewhere.
    tokenRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *tokenReply = m_network.post(tokenRequest, form.toString(QUrl::FullyEncoded).toUtf8());
    co_await tokenReply;
    if (!self) {
        co_return failure(Error::abandoned, {});
    }
    // m_attempt no longer being this attempt means a newer sign-in or an endAttempt took it; any
    // ending it already has is returned, otherwise abandoned.
    if (m_attempt != attempt || attempt->isEnded()) {
        // Cancelled, or replaced by a newer sign-in, while the code was exchanged.
        co_return conclude(attempt, attempt->ending.value_or(failure(Error::abandoned, {})));
    }
    const int tokenStatus = tokenReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonObject tokens = QJsonDocument::fromJson(tokenReply->readAll()).object();
    if (tokenStatus != 200) {
        qCDebug(lcGoogleSignIn) << "the code exchange failed:" << tokenStatus << tokens.value(u"error").toString();
        co_return conclude(attempt, failure(Error::failed, u"The sign-in could not be completed."_qs));
    }
    // A missing id_token or access_token leaves that field empty; the result still counts as a
    // success.
    Result result;
    result.idToken = tokens.value(u"id_token").toString();
    result.accessToken = tokens.value(u"access_token").toString();
    co_return conclude(attempt, result);
}

// Returns true for any valid URL, whether or not onRedirect then accepts its state.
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
    // Empty whenever the listener is closed, so a stale port is never handed out.
    return m_replyHandler->isListening() ? QUrl(m_replyHandler->callback()) : QUrl();
}

#include "loopbackgooglesigninclient.moc"
