/*
 * Signs users in against the Firebase Authentication REST endpoints and keeps one session: a user,
 * a refresh token, an ID token and its expiry. configure() reads the API key and any emulator
 * host, then starts restore(), which fills the session from the keychain without emitting until
 * the read ends. Sign-ins go through postJson() and post(), which turn each HTTP reply into an
 * Error plus JSON body; startSession() and setUser() store the result, write the secret and emit
 * authStateChanged. Coroutines hold a QPointer to this object and, after each await, recheck the
 * session's uid, because another sign-in, a sign-out or a restore may have changed it meanwhile.
 */
#include "firebaseidentityservice.h"

#include "platform/buildinfo.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>
#include <memory>
#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(lcIdentity, "tavlen.platform.identity")

namespace
{
// Passed to setTransferTimeout in post(): a request with no transfer progress for 30 seconds is
// aborted.
constexpr int requestTimeoutMs = 30000;
// Refresh a little before the service's expiry so that a token never dies in flight.
constexpr int expiryMarginSeconds = 60;

// idToken() and lookup() call endSession() on these four errors; any other error, such as
// networkError or tooManyRequests, leaves the session and its stored secret in place.
bool isSessionEnding(IdentityService::Error error)
{
    using E = IdentityService::Error;
    return error == E::invalidRefreshToken || error == E::userNotFound || error == E::userDisabled
        || error == E::userTokenExpired;
}

// Only the first providerUserInfo entry is consulted; at(0) on an empty array yields an undefined
// value whose toObject() is empty, so the fallbacks then stay empty.
IdentityUser userFromLookup(const QJsonObject &account)
{
    IdentityUser user;
    // lookup() rejects the whole result when this uid differs from the one it asked about.
    user.uid = account.value(u"localId").toString();
    user.email = account.value(u"email").toString();
    user.displayName = account.value(u"displayName").toString();
    // A linked account without a profile of its own shows its provider's name and address.
    const QJsonObject provider = account.value(u"providerUserInfo").toArray().at(0).toObject();
    if (user.displayName.isEmpty()) {
        user.displayName = provider.value(u"displayName").toString();
    }
    if (user.email.isEmpty()) {
        user.email = provider.value(u"email").toString();
    }
    user.isEmailVerified = account.value(u"emailVerified").toBool();
    // A guest has no linked provider and no e-mail.
    user.isAnonymous = account.value(u"providerUserInfo").toArray().isEmpty() && user.email.isEmpty();
    return user;
}
}

// Delegates with default Options: keychain service "Tavlen", key "identity-session", no clock (so
// now() uses the UTC system time) and an empty resource, filled in below.
FirebaseIdentityService::FirebaseIdentityService(QObject *parent) : FirebaseIdentityService(Options {}, parent)
{ }

FirebaseIdentityService::FirebaseIdentityService(Options options, QObject *parent)
    : IdentityService(parent), m_options(std::move(options))
{
    // An empty resource falls back to the build's own, so only callers that pass one, such as
    // tests, read another configuration.
    if (m_options.configurationResource.isEmpty()) {
        m_options.configurationResource = QString::fromLatin1(BuildInfo::identityServiceResource);
    }
    // The manager deletes each reply after it finishes, so post() never deletes the reply it gets.
    m_network.setAutoDeleteReplies(true);
}

void FirebaseIdentityService::configure()
{
    // A second call returns here, so the key is not re-read and no second restore() starts.
    if (m_configured) {
        return;
    }
    m_configured = true;
    const QVariantMap info = BuildInfo::read(m_options.configurationResource);
    m_apiKey = info.value(u"API_KEY"_qs).toString();
    // An empty value keeps requests on the production hosts.
    m_emulatorHost = qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST").trimmed();
    // restore() runs until it awaits the keychain read and then returns; isRestored() stays false
    // until that read finishes.
    restore();
}

bool FirebaseIdentityService::isConfigured() const
{
    return m_configured;
}

bool FirebaseIdentityService::isRestored() const
{
    return m_restored;
}

IdentityUser FirebaseIdentityService::currentUser() const
{
    return m_session.user;
}

// The clock option lets tests fix the time from which expiries are computed and compared.
QDateTime FirebaseIdentityService::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

QUrl FirebaseIdentityService::identityToolkitUrl(const QString &method) const
{
    // The emulator form keeps the production host name as the first path segment after the
    // emulator host, over plain http.
    QUrl url(m_emulatorHost.isEmpty()
            ? u"https://identitytoolkit.googleapis.com/v1/"_qs + method
            : u"http://"_qs + m_emulatorHost + u"/identitytoolkit.googleapis.com/v1/"_qs + method);
    // Every request carries the API key as the key query item; it is empty if configure() has not
    // run.
    url.setQuery(QUrlQuery { { u"key"_qs, m_apiKey } });
    return url;
}

QUrl FirebaseIdentityService::secureTokenUrl() const
{
    QUrl url(m_emulatorHost.isEmpty() ? u"https://securetoken.googleapis.com/v1/token"_qs
                                      : u"http://"_qs + m_emulatorHost + u"/securetoken.googleapis.com/v1/token"_qs);
    url.setQuery(QUrlQuery { { u"key"_qs, m_apiKey } });
    return url;
}

IdentityService::Error FirebaseIdentityService::errorFromMessage(const QString &message)
{
    // "WEAK_PASSWORD : Password should be at least 6 characters" carries its code first.
    const QString code = message.section(u':', 0, 0).trimmed();
    // Several service codes share one Error, for example INVALID_API_KEY and API_KEY_INVALID both
    // give invalidApiKey.
    static const QHash<QString, Error> codes {
        { u"INVALID_API_KEY"_qs, Error::invalidApiKey },
        { u"API_KEY_INVALID"_qs, Error::invalidApiKey },
        { u"OPERATION_NOT_ALLOWED"_qs, Error::operationNotAllowed },
        { u"ADMIN_ONLY_OPERATION"_qs, Error::operationNotAllowed },
        { u"USER_NOT_FOUND"_qs, Error::userNotFound },
        { u"EMAIL_NOT_FOUND"_qs, Error::userNotFound },
        { u"USER_DISABLED"_qs, Error::userDisabled },
        { u"TOKEN_EXPIRED"_qs, Error::userTokenExpired },
        { u"CREDENTIAL_TOO_OLD_LOGIN_AGAIN"_qs, Error::userTokenExpired },
        { u"INVALID_REFRESH_TOKEN"_qs, Error::invalidRefreshToken },
        { u"MISSING_REFRESH_TOKEN"_qs, Error::invalidRefreshToken },
        { u"INVALID_GRANT_TYPE"_qs, Error::invalidRefreshToken },
        { u"INVALID_ID_TOKEN"_qs, Error::invalidIdToken },
        { u"MISSING_ID_TOKEN"_qs, Error::invalidIdToken },
        { u"INVALID_IDP_RESPONSE"_qs, Error::invalidCredential },
        { u"INVALID_CREDENTIAL"_qs, Error::invalidCredential },
        { u"INVALID_LOGIN_CREDENTIALS"_qs, Error::invalidCredential },
        { u"FEDERATED_USER_ID_ALREADY_LINKED"_qs, Error::credentialAlreadyInUse },
        { u"CREDENTIAL_ALREADY_IN_USE"_qs, Error::credentialAlreadyInUse },
        { u"EMAIL_EXISTS"_qs, Error::emailAlreadyInUse },
        { u"INVALID_EMAIL"_qs, Error::invalidEmail },
        { u"INVALID_PASSWORD"_qs, Error::wrongPassword },
        { u"WEAK_PASSWORD"_qs, Error::weakPassword },
        { u"MISSING_EMAIL"_qs, Error::invalidEmail },
        { u"TOO_MANY_ATTEMPTS_TRY_LATER"_qs, Error::tooManyRequests },
        { u"QUOTA_EXCEEDED"_qs, Error::quotaExceeded },
    };
    // The long-form invalid-key message has no code before a colon, so the table alone would miss
    // it.
    if (code.startsWith(u"API key not valid"_qs)) {
        return Error::invalidApiKey;
    }
    // A message with no colon is taken whole as the code; any code not listed becomes
    // internalError.
    return codes.value(code, Error::internalError);
}

QCoro::Task<FirebaseIdentityService::Reply> FirebaseIdentityService::post(
    QUrl url, QByteArray body, QByteArray contentType)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setTransferTimeout(requestTimeoutMs);
    // Bodies carry tokens: never let a redirect take them to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // co_await on the reply resumes once it has finished, whether it succeeded or failed.
    QNetworkReply *reply = m_network.post(request, body);
    co_await reply;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No HTTP status means no response arrived (failed connection, timeout or abort), so the case
    // is networkError whatever reply->error() says.
    if (!status.isValid()) {
        qCDebug(lcIdentity) << "identity request failed:" << reply->error();
        co_return Reply { Error::networkError, {} };
    }
    // A body that is not JSON yields an empty document and object.
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    const QJsonObject object = document.object();
    // Only status 200 counts as success; a 200 whose body is not a JSON object becomes
    // invalidResponse.
    if (status.toInt() == 200) {
        if (!document.isObject()) {
            co_return Reply { Error::invalidResponse, {} };
        }
        co_return Reply { Error::none, object };
    }
    // Error bodies are read as error.message; a missing field gives an empty string.
    const QString message = object.value(u"error").toObject().value(u"message").toString();
    // Only the code before the colon is logged, never the detail text.
    qCDebug(lcIdentity) << "identity service refused:" << status.toInt() << message.section(u':', 0, 0).trimmed();
    if (message.isEmpty()) {
        // Without a message, status 429 still maps to tooManyRequests; any other status gives
        // internalError.
        co_return Reply { status.toInt() == 429 ? Error::tooManyRequests : Error::internalError, {} };
    }
    co_return Reply { errorFromMessage(message), {} };
}

QCoro::Task<FirebaseIdentityService::Reply> FirebaseIdentityService::postJson(QString method, QJsonObject body)
{
    return post(identityToolkitUrl(method), QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
}

void FirebaseIdentityService::startSession(const QJsonObject &reply, const IdentityUser &user)
{
    m_session.refreshToken = reply.value(u"refreshToken").toString();
    m_session.idToken = reply.value(u"idToken").toString();
    // expiresIn arrives as a string of seconds: "3600" sets the expiry one hour from now(); a
    // missing value gives 0, so the next idToken() refreshes at once.
    m_session.expiresAt = now().addSecs(reply.value(u"expiresIn").toString().toLongLong());
    // Called after the tokens are set, so the secret written by setUser() holds the new refresh
    // token.
    setUser(user);
}

void FirebaseIdentityService::setUser(const IdentityUser &user)
{
    // The secret is written on every call, but authStateChanged fires only when the user differs.
    const bool changed = !(m_session.user == user);
    m_session.user = user;
    saveSecret();
    if (changed) {
        Q_EMIT authStateChanged(user);
    }
}

void FirebaseIdentityService::endSession()
{
    // The secret is deleted even when no user was signed in; the signal is emitted only if one
    // was.
    const bool hadUser = m_session.user.isValid();
    m_session = Session {};
    deleteSecret();
    if (hadUser) {
        Q_EMIT authStateChanged(IdentityUser {});
    }
}

QCoro::Task<IdentityService::Error> FirebaseIdentityService::signInAnonymously()
{
    if (!m_configured) {
        co_return Error::notConfigured;
    }
    // If this object is destroyed while a request is pending, self becomes null and no member is
    // touched afterwards.
    QPointer<FirebaseIdentityService> self(this);
    // If a user was already signed in and still is when the reply arrives, the new guest replaces
    // that user; only a change of uid during the request keeps the other user.
    const IdentityUser before = m_session.user;
    const QJsonObject body { { u"returnSecureToken"_qs, true } };
    const Reply reply = co_await postJson(u"accounts:signUp"_qs, body);
    if (!self) {
        co_return Error::internalError;
    }
    if (reply.error != Error::none) {
        co_return reply.error;
    }
    if (m_session.user.isValid() && m_session.user.uid != before.uid) {
        // Someone signed in (or was restored) while the guest was made: that user stays.
        qCDebug(lcIdentity) << "dropped a guest sign-up that ended after another sign-in";
        co_return Error::none;
    }
    IdentityUser user;
    user.uid = reply.body.value(u"localId").toString();
    user.isAnonymous = true;
    // Without a uid the session is left as it was.
    if (user.uid.isEmpty()) {
        co_return Error::invalidResponse;
    }
    startSession(reply.body, user);
    co_return Error::none;
}

QCoro::Task<IdentityService::Error> FirebaseIdentityService::signInWithGoogle(
    QString googleIdToken, QString googleAccessToken)
{
    if (!m_configured) {
        co_return Error::notConfigured;
    }
    QPointer<FirebaseIdentityService> self(this);
    QUrlQuery credential;
    credential.addQueryItem(u"id_token"_qs, googleIdToken);
    // The access token is optional; the ID token is always sent in the form-encoded credential.
    if (!googleAccessToken.isEmpty()) {
        credential.addQueryItem(u"access_token"_qs, googleAccessToken);
    }
    credential.addQueryItem(u"providerId"_qs, u"google.com"_qs);
    const QJsonObject body {
        { u"postBody"_qs, credential.toString(QUrl::FullyEncoded) },
        { u"requestUri"_qs, u"http://localhost"_qs },
        { u"returnIdpCredential"_qs, true },
        { u"returnSecureToken"_qs, true },
    };

    // The Google account replaces a guest; nothing is linked or merged.
    Reply reply = co_await postJson(u"accounts:signInWithIdp"_qs, body);
    if (!self) {
        co_return Error::internalError;
    }
    // A reply with status 200 may still report failure in errorMessage, mapped the same way as
    // error bodies.
    if (reply.error == Error::none && reply.body.contains(u"errorMessage")) {
        reply.error = errorFromMessage(reply.body.value(u"errorMessage").toString());
    }
    if (reply.error != Error::none) {
        co_return reply.error;
    }
    IdentityUser user;
    user.uid = reply.body.value(u"localId").toString();
    user.email = reply.body.value(u"email").toString();
    user.displayName = reply.body.value(u"displayName").toString();
    user.isEmailVerified = reply.body.value(u"emailVerified").toBool();
    user.isAnonymous = false;
    // A reply without an ID token would leave a session that cannot call lookup(), so it counts as
    // invalid.
    if (user.uid.isEmpty() || reply.body.value(u"idToken").toString().isEmpty()) {
        co_return Error::invalidResponse;
    }
    startSession(reply.body, user);
    // The profile as the service keeps it (name and verification state).
    co_await lookup(user.uid, m_session.idToken);
    co_return Error::none;
}

IdentityService::Error FirebaseIdentityService::signOut()
{
    // Only local state and the stored secret are cleared; no request goes to the service.
    endSession();
    return Error::none;
}

QCoro::Task<IdentityService::IdToken> FirebaseIdentityService::idToken(IdentityUser user, bool forceRefresh)
{
    if (!m_session.user.isValid()) {
        co_return IdToken { Error::noCurrentUser, {}, {} };
    }
    // A token is issued only for the user currently signed in.
    if (user.uid != m_session.user.uid) {
        co_return IdToken { Error::userMismatch, {}, {} };
    }
    // The cached token is reused while more than 60 seconds remain: expiring in 90 seconds it is
    // returned, in 45 seconds it is refreshed. After restore() the ID token is empty, so the first
    // call always refreshes.
    if (!forceRefresh && !m_session.idToken.isEmpty() && now().secsTo(m_session.expiresAt) > expiryMarginSeconds) {
        co_return IdToken { Error::none, m_session.idToken, m_session.expiresAt };
    }

    QPointer<FirebaseIdentityService> self(this);
    QUrlQuery form;
    form.addQueryItem(u"grant_type"_qs, u"refresh_token"_qs);
    form.addQueryItem(u"refresh_token"_qs, m_session.refreshToken);
    // The token endpoint takes a form-encoded body, not JSON.
    const Reply reply = co_await post(
        secureTokenUrl(), form.toString(QUrl::FullyEncoded).toUtf8(), "application/x-www-form-urlencoded");
    if (!self) {
        co_return IdToken { Error::internalError, {}, {} };
    }
    if (m_session.user.uid != user.uid) {
        // Signed out or switched while the refresh ran: this token belongs to nobody now.
        co_return IdToken { Error::userMismatch, {}, {} };
    }
    if (reply.error != Error::none) {
        if (isSessionEnding(reply.error)) {
            endSession();
        }
        co_return IdToken { reply.error, {}, {} };
    }
    const QString token = reply.body.value(u"id_token").toString();
    // A token issued for another user_id is refused and not stored.
    if (token.isEmpty() || reply.body.value(u"user_id").toString() != user.uid) {
        co_return IdToken { Error::invalidResponse, {}, {} };
    }
    m_session.idToken = token;
    // expires_in is a string of seconds, read like expiresIn in startSession().
    m_session.expiresAt = now().addSecs(reply.body.value(u"expires_in").toString().toLongLong());
    const QString refreshToken = reply.body.value(u"refresh_token").toString();
    // The secret is rewritten only when the service sends a new refresh token.
    if (!refreshToken.isEmpty() && refreshToken != m_session.refreshToken) {
        m_session.refreshToken = refreshToken;
        saveSecret();
    }
    co_return IdToken { Error::none, m_session.idToken, m_session.expiresAt };
}

QCoro::Task<IdentityService::Error> FirebaseIdentityService::lookup(QString uid, QString token)
{
    QPointer<FirebaseIdentityService> self(this);
    const QJsonObject body { { u"idToken"_qs, token } };
    const Reply reply = co_await postJson(u"accounts:lookup"_qs, body);
    if (!self) {
        co_return Error::internalError;
    }
    if (reply.error != Error::none) {
        // The session ends only if it still belongs to the user the lookup was for.
        if (isSessionEnding(reply.error) && m_session.user.uid == uid) {
            endSession();
        }
        co_return reply.error;
    }
    // The first entry of users is taken; a missing array gives an empty object whose uid fails the
    // check below.
    const QJsonObject account = reply.body.value(u"users").toArray().at(0).toObject();
    const IdentityUser user = userFromLookup(account);
    if (user.uid != uid) {
        co_return Error::invalidResponse;
    }
    // A profile for a user no longer signed in is dropped without an error.
    if (m_session.user.uid == uid) {
        setUser(user);
    }
    co_return Error::none;
}

QCoro::Task<IdentityService::IdToken> FirebaseIdentityService::currentUserToken()
{
    // The user is taken before the await, so idToken() reports userMismatch if the session changes
    // meanwhile.
    const IdentityUser user = m_session.user;
    if (!user.isValid()) {
        co_return IdToken { Error::noCurrentUser, {}, {} };
    }
    co_return co_await idToken(user, false);
}

QCoro::Task<IdentityService::Error> FirebaseIdentityService::reloadUser()
{
    // The uid is taken before the token await, so lookup() applies the profile only if that user
    // is still signed in.
    const QString uid = m_session.user.uid;
    QPointer<FirebaseIdentityService> self(this);
    const IdToken token = co_await currentUserToken();
    if (!self) {
        co_return Error::internalError;
    }
    if (!token.ok()) {
        co_return token.error;
    }
    co_return co_await lookup(uid, token.token);
}

QCoro::Task<IdentityService::Error> FirebaseIdentityService::sendEmailVerification()
{
    QPointer<FirebaseIdentityService> self(this);
    const IdToken token = co_await currentUserToken();
    if (!self) {
        co_return Error::internalError;
    }
    if (!token.ok()) {
        co_return token.error;
    }
    const QJsonObject body { { u"requestType"_qs, u"VERIFY_EMAIL"_qs }, { u"idToken"_qs, token.token } };
    const Reply reply = co_await postJson(u"accounts:sendOobCode"_qs, body);
    // No member is touched after this await, so no self check follows it.
    co_return reply.error;
}

// The secret holds the refresh token and the profile, so that the user is back at once
// after a restart, also without a network.
void FirebaseIdentityService::saveSecret() const
{
    // Nothing is written without a valid user and a refresh token, for example a signed-out
    // session.
    if (!m_session.user.isValid() || m_session.refreshToken.isEmpty()) {
        return;
    }
    const QJsonObject secret {
        { u"refreshToken"_qs, m_session.refreshToken },
        { u"uid"_qs, m_session.user.uid },
        { u"isAnonymous"_qs, m_session.user.isAnonymous },
        { u"email"_qs, m_session.user.email },
        { u"displayName"_qs, m_session.user.displayName },
        { u"isEmailVerified"_qs, m_session.user.isEmailVerified },
    };
    // Jobs run in order, one at a time, and outlive this object.
    auto *job = new QKeychain::WritePasswordJob(m_options.keychainService);
    // With the insecure fallback off, a system without a Secret Service stores nothing; the
    // finished handler then logs a warning.
    job->setInsecureFallback(false);
    job->setKey(m_options.keychainKey);
    job->setTextData(QString::fromUtf8(QJsonDocument(secret).toJson(QJsonDocument::Compact)));
    QObject::connect(job, &QKeychain::Job::finished, job, [](QKeychain::Job *done) {
        if (done->error() != QKeychain::NoError) {
            qCWarning(lcIdentity) << "could not store the session in the Secret Service:" << done->errorString();
        }
    });
    job->start();
}

void FirebaseIdentityService::deleteSecret() const
{
    // Errors of the delete job are neither checked nor logged.
    auto *job = new QKeychain::DeletePasswordJob(m_options.keychainService);
    job->setInsecureFallback(false);
    job->setKey(m_options.keychainKey);
    job->start();
}

QCoro::Task<void> FirebaseIdentityService::restore()
{
    QPointer<FirebaseIdentityService> self(this);
    // With autoDelete off and a deleteLater deleter, the job stays alive until this coroutine
    // ends, so its error and data can be read after finished.
    std::unique_ptr<QKeychain::ReadPasswordJob, void (*)(QKeychain::ReadPasswordJob *)> job(
        new QKeychain::ReadPasswordJob(m_options.keychainService), [](QKeychain::ReadPasswordJob *j) {
            j->deleteLater();
        });
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(m_options.keychainKey);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (!self) {
        co_return;
    }
    // EntryNotFound is expected when no session was ever stored and is not logged.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        qCWarning(lcIdentity) << "could not read the session from the Secret Service:" << job->errorString();
    }
    // A malformed secret gives an empty object, so the uid below is empty and nothing is restored.
    const QJsonObject secret = QJsonDocument::fromJson(job->textData().toUtf8()).object();
    // Someone may have signed in while the secret was read: theirs wins.
    if (!m_session.user.isValid() && job->error() == QKeychain::NoError) {
        IdentityUser user;
        user.uid = secret.value(u"uid").toString();
        user.isAnonymous = secret.value(u"isAnonymous").toBool();
        user.email = secret.value(u"email").toString();
        user.displayName = secret.value(u"displayName").toString();
        user.isEmailVerified = secret.value(u"isEmailVerified").toBool();
        const QString refreshToken = secret.value(u"refreshToken").toString();
        if (user.isValid() && !refreshToken.isEmpty()) {
            // Only the user and refresh token are set, without setUser(), so the secret is not
            // written again; an ID token is fetched at the first idToken().
            m_session.user = user;
            m_session.refreshToken = refreshToken;
        }
    }
    m_restored = true;
    // Emitted even when nothing was restored, so listeners learn the outcome of the restore.
    Q_EMIT authStateChanged(m_session.user);
    // Rechecked because a slot connected to authStateChanged may have destroyed this object.
    if (self) {
        Q_EMIT restored();
    }
}
