/*
 * Sends text to the backend as JSON POST requests and turns the replies into results or
 * AIProcessingError codes. sendEnhance builds the body, takes an ID token from the per-user cache
 * or the identity service, and hands the request to send, which settles transport failures before
 * any status is read. The token cache is keyed by uid: it is dropped when the signed-in user
 * changes and when the backend answers 401 to the cached token. Update flags, whether in a success
 * body or an error body, become a queued updateCheckRequested signal, and
 * m_hasRequestedOptionalUpdate allows one optional check until a forced one clears it. preview
 * posts the text without a token and maps each successful variation to its AppContext.
 */
#include "textprocessor.h"

#include "core/settingsmanager.h"
#include "platform/buildinfo.h"
#include "platform/identityservice.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkReply>
#include <QTimer>
#include <memory>

namespace
{
// Tokens this close to their expiry are not handed out: they could expire in flight.
constexpr qint64 expiryMarginSeconds = 60;

const QString defaultBackendURL = u"https://api.tavlen.app"_qs;

// deleteLater defers destruction to the event loop, so the reply is not destroyed while Qt may
// still be delivering its signals; wrapped in ReplyPtr, the reply is released on every exit from
// send, including throws.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const
    {
        reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// A listed member of the wrong JSON type makes the whole record undecodable.
// A required member must be there with its JSON type.
bool readString(const QJsonObject &object, QStringView key, QString &out)
{
    // A missing key yields an undefined value whose toString is empty, so out is always written
    // and only the return value tells a real string apart. For example, {"enhancedText": 5} leaves
    // out empty and returns false.
    const QJsonValue value = object.value(key);
    out = value.toString();
    return value.isString();
}

bool readBool(const QJsonObject &object, QStringView key, bool &out)
{
    const QJsonValue value = object.value(key);
    // A non-bool value converts to false, so the return value, not out, tells whether the member
    // was valid.
    out = value.toBool();
    return value.isBool();
}

// An optional member may also be absent or null (unset); any other type fails the record.
bool readOptionalBool(const QJsonObject &object, QStringView key, std::optional<bool> &out)
{
    const QJsonValue value = object.value(key);
    out.reset();
    // For example, {"forceUpdate": null} or no such key leaves the flag unset and succeeds, while
    // {"forceUpdate": "yes"} fails the whole record.
    if (value.isUndefined() || value.isNull()) {
        return true;
    }
    bool flag = false;
    if (!readBool(object, key, flag)) {
        return false;
    }
    out = flag;
    return true;
}

std::optional<QJsonObject> objectOf(const QByteArray &body)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A parse error and well-formed JSON whose top level is not an object (such as "[]") are both
    // rejected.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

struct EnhanceResponse {
    QString enhancedText;
    std::optional<bool> forceUpdate;
    std::optional<bool> updateAvailable;
};

// With `reduced` only enhancedText is required and the update flags are not read, so a malformed
// flag cannot fail a prompt-test reply.
std::optional<EnhanceResponse> decodeEnhanceResponse(const QByteArray &body, bool reduced)
{
    const auto object = objectOf(body);
    EnhanceResponse response;
    if (!object || !readString(*object, u"enhancedText", response.enhancedText)) {
        return std::nullopt;
    }
    if (!reduced
        && (!readOptionalBool(*object, u"forceUpdate", response.forceUpdate)
            || !readOptionalBool(*object, u"updateAvailable", response.updateAvailable))) {
        return std::nullopt;
    }
    return response;
}

struct UpdateResponse {
    std::optional<bool> forceUpdate;
    std::optional<bool> updateAvailable;
};

std::optional<UpdateResponse> decodeUpdateResponse(const QByteArray &body)
{
    const auto object = objectOf(body);
    UpdateResponse response;
    if (!object || !readOptionalBool(*object, u"forceUpdate", response.forceUpdate)
        || !readOptionalBool(*object, u"updateAvailable", response.updateAvailable)) {
        return std::nullopt;
    }
    return response;
}

struct ContextVariation {
    QString context;
    QString enhanced;
    bool success = false;
};

// Every element must be an object with context, enhanced and success of the right types. A single
// bad element rejects the whole list rather than being skipped.
std::optional<QList<ContextVariation>> decodePreviewResponse(const QByteArray &body)
{
    const auto object = objectOf(body);
    bool success = false;
    QString original;
    if (!object || !readBool(*object, u"success", success) || !readString(*object, u"original", original)
        || !object->value(u"variations").isArray()) {
        return std::nullopt;
    }
    QList<ContextVariation> variations;
    for (const QJsonValue &element : object->value(u"variations").toArray()) {
        if (!element.isObject()) {
            return std::nullopt;
        }
        const QJsonObject item = element.toObject();
        ContextVariation variation;
        if (!readString(item, u"context", variation.context) || !readString(item, u"enhanced", variation.enhanced)
            || !readBool(item, u"success", variation.success)) {
            return std::nullopt;
        }
        variations.append(variation);
    }
    return variations;
}

// Failures of the connection itself (1-99) or of a proxy (100-199). A refused redirect also
// lands in that range but is a complete reply, classified by its status like any other.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    // These two redirect refusals lie in the transport range, but their reply still carries the
    // redirect's HTTP status, so send classifies them by that status.
    if (error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError) {
        return false;
    }
    // Counts every code strictly between NoError (0) and ContentAccessDenied (201). For example,
    // TimeoutError (4) counts as a transport failure, while ContentNotFoundError (203) does not.
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

AIProcessingError serverError(int status, const QByteArray &body)
{
    // For example, status 500 with body "oops" gives the message "HTTP 500: oops".
    return AIProcessingError(AIProcessingError::Code::serverError,
        u"HTTP "_qs + QString::number(status) + u": "_qs + QString::fromUtf8(body));
}
}

TextProcessor::TextProcessor(IdentityService *identity, SettingsManager *settings, QObject *parent)
    : QObject(parent)
    , m_identity(identity)
    , m_settings(settings)
    , m_baseUrl(backendBaseURL())
    , m_info(BuildInfo::mainInfo())
{
    if (m_identity) {
        // A token belongs to its user: a change of user (or a sign-out) ends its use.
        connect(m_identity, &IdentityService::authStateChanged, this, [this](const IdentityUser &user) {
            if (m_cachedIDToken && m_cachedIDToken->uid != user.uid) {
                forgetToken();
            }
        });
    }
}

TextProcessor::~TextProcessor()
{
    releaseShared(this);
}

QUrl TextProcessor::backendBaseURL()
{
    // The static local is initialised once, on the first call, so the environment variable is read
    // only then. A blank or whitespace-only value falls back to the default.
    static const QUrl url = [] {
        const QString overridden = qEnvironmentVariable("TAVLEN_BACKEND_URL").trimmed();
        return QUrl(overridden.isEmpty() ? defaultBackendURL : overridden);
    }();
    return url;
}

void TextProcessor::setBaseUrl(const QUrl &url)
{
    m_baseUrl = url;
}

void TextProcessor::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

void TextProcessor::setInfo(const QVariantMap &info)
{
    m_info = info;
}

void TextProcessor::setTimeouts(int enhanceMs, int previewMs)
{
    m_enhanceTimeoutMs = enhanceMs;
    m_previewTimeoutMs = previewMs;
}

void TextProcessor::setNetworkAccessManager(std::unique_ptr<QNetworkAccessManager> manager)
{
    m_network = std::move(manager);
}

bool TextProcessor::hasRequestedOptionalUpdate() const
{
    return m_hasRequestedOptionalUpdate;
}

void TextProcessor::setHasRequestedOptionalUpdate(bool requested)
{
    m_hasRequestedOptionalUpdate = requested;
}

QDateTime TextProcessor::now() const
{
    // Tests inject a clock; without one, token ages and expiries are measured against the current
    // UTC time.
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void TextProcessor::requestUpdateCheck()
{
    // Handed to the GUI thread's event loop; never waited for.
    QTimer::singleShot(0, this, &TextProcessor::updateCheckRequested);
}

void TextProcessor::storeToken(const QString &uid, const QString &token, const QDateTime &expiresAt)
{
    // The user may have changed while the token was on its way.
    if (!m_identity || m_identity->currentUser().uid != uid) {
        return;
    }
    // fetchTime comes from now() at storage time, so the reuse window is counted from when the
    // token arrived, not from when it was requested.
    m_cachedIDToken = CachedToken { uid, token, now(), expiresAt };
}

void TextProcessor::forgetToken()
{
    m_cachedIDToken.reset();
}

void TextProcessor::prefetchIDToken(IdentityUser user)
{
    if (!m_identity || !user.isValid()) {
        return;
    }
    QPointer<TextProcessor> self(this);
    QPointer<IdentityService> identity = m_identity;
    // The immediately invoked lambda takes its state as parameters, which live in the coroutine
    // frame, rather than as captures, which would die with the temporary closure. The returned
    // Task is not awaited, and self guards against the processor being destroyed during the wait.
    [](QPointer<TextProcessor> self, QPointer<IdentityService> identity, IdentityUser user) -> QCoro::Task<void> {
        const IdentityService::IdToken token = co_await identity->idToken(user, false);
        if (self && token.ok()) {
            self->storeToken(user.uid, token.token, token.expiresAt);
        }
    }(self, identity, user);
}

QCoro::Task<QString> TextProcessor::validIDToken()
{
    // Without an identity service the user is invalid, so the cache is cleared and noAPIKey is
    // thrown before anything is fetched.
    const IdentityUser user = m_identity ? m_identity->currentUser() : IdentityUser {};
    if (!user.isValid()) {
        forgetToken();
        throw AIProcessingError(AIProcessingError::Code::noAPIKey);
    }
    if (m_cachedIDToken && m_cachedIDToken->uid == user.uid) {
        const QDateTime current = now();
        // For example, a token fetched at 10:00 and checked at 10:50 has age 3000 < 3300. If it
        // expires at 11:00, 600 s remain (more than 60), so it is reused; at 10:59:30 only 30 s
        // remain and it is refetched. An invalid expiresAt leaves only the age limit.
        const qint64 age = m_cachedIDToken->fetchTime.secsTo(current);
        const bool expired
            = m_cachedIDToken->expiresAt.isValid() && current.secsTo(m_cachedIDToken->expiresAt) <= expiryMarginSeconds;
        if (age < tokenReuseSeconds && !expired) {
            // A copy: QCoro 0.8 moves from whatever co_return names, the cache included.
            QString cached = m_cachedIDToken->token;
            co_return cached;
        }
    }
    // The processor may be destroyed while the fetch is suspended, so the token is stored only if
    // self is still alive.
    QPointer<TextProcessor> self(this);
    QPointer<IdentityService> identity = m_identity;
    const IdentityService::IdToken token = co_await identity->idToken(user, false);
    if (!token.ok()) {
        // A failed fetch leaves the cache as it was and throws the identity error to the caller.
        throw IdentityServiceError(token.error);
    }
    if (self) {
        storeToken(user.uid, token.token, token.expiresAt);
    }
    co_return token.token;
}

QNetworkRequest TextProcessor::makeRequest(const QString &path, int timeoutMs, bool withCountry) const
{
    // Trailing slashes are stripped so that a base path of "/api/" plus "/v1/enhance" gives
    // "/api/v1/enhance" rather than "/api//v1/enhance".
    QUrl url = m_baseUrl;
    QString basePath = url.path();
    while (basePath.endsWith(u'/')) {
        basePath.chop(1);
    }
    url.setPath(basePath + path);

    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setRawHeader("Content-Type", "application/json");
    const QVariant version = m_info.value(u"CFBundleShortVersionString"_qs);
    // A missing key gives an invalid QVariant, and a non-string value is ignored; in both cases no
    // version header is sent.
    if (version.typeId() == QMetaType::QString) {
        request.setRawHeader("X-App-Version", version.toString().toUtf8());
    }
    if (withCountry) {
        const QLocale locale;
        // A locale without a territory sends no header; otherwise its two-letter code is sent,
        // such as "DE" for Germany.
        if (locale.territory() != QLocale::AnyTerritory) {
            request.setRawHeader("X-Client-Country", QLocale::territoryToCode(locale.territory()).toUtf8());
        }
    }
    return request;
}

QCoro::Task<TextProcessor::HttpReply> TextProcessor::send(QNetworkRequest request, QByteArray body)
{
    QPointer<TextProcessor> self(this);
    ReplyPtr reply(m_network->post(request, body));
    co_await reply.get();
    if (!self) {
        throw AIProcessingError(AIProcessingError::Code::networkTimeout);
    }
    // Classified by the HTTP status; without one, by whether the transport failed. A transport
    // failure after the headers (time-out, remote close, reset, cancel) leaves a status but no
    // whole body: that is a failed request, whatever the status said.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // This check comes before the status check, so a reply that already had a 200 status and then
    // timed out mid-body still fails as networkTimeout.
    if (isTransportFailure(reply->error())) {
        throw AIProcessingError(AIProcessingError::Code::networkTimeout);
    }
    // No status and no error means the reply was not HTTP (invalidResponse); no status together
    // with a non-transport error is treated as networkTimeout.
    if (!status.isValid()) {
        throw AIProcessingError(reply->error() == QNetworkReply::NoError ? AIProcessingError::Code::invalidResponse
                                                                         : AIProcessingError::Code::networkTimeout);
    }
    QByteArray replyBody = reply->readAll();
    // Qt 6.4's network thread, when it is held up (a busy machine), can end a reply whose
    // connection closed or was reset mid-body as if the body were whole: no transport error, or
    // only the status's own error. A body shorter than its announced length is a failed transfer
    // however Qt ended it. (Qt drops the length when it decompresses; beside Transfer-Encoding
    // a length does not count.)
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    // For example, a Content-Length of 100 with only 60 bytes read throws networkTimeout. Chunked
    // replies skip this check.
    if (announced.isValid() && !reply->hasRawHeader("Transfer-Encoding") && replyBody.size() < announced.toLongLong()) {
        throw AIProcessingError(AIProcessingError::Code::networkTimeout);
    }
    // Non-2xx statuses are returned rather than thrown, so each caller maps them to its own
    // errors.
    co_return HttpReply { status.toInt(), std::move(replyBody) };
}

QCoro::Task<QString> TextProcessor::enhance(QString text, QString appType)
{
    return sendEnhance(std::move(text), std::move(appType), false, {});
}

QCoro::Task<QString> TextProcessor::enhanceWithPrompt(QString text, QString appType, QString customPrompt)
{
    return sendEnhance(std::move(text), std::move(appType), true, std::move(customPrompt));
}

QCoro::Task<QString> TextProcessor::sendEnhance(QString text, QString appType, bool promptTest, QString customPrompt)
{
    // Enhance requests carry the country header; preview requests do not.
    QNetworkRequest request = makeRequest(u"/v1/enhance"_qs, m_enhanceTimeoutMs, true);
    // The body carries a token: a redirect may not take it to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    QJsonObject body { { u"text"_qs, text }, { u"appType"_qs, appType } };
    if (promptTest) {
        // In a prompt test the prompt is trimmed before it is sent. The settings path sends the
        // stored prompt untrimmed but skips it when it is blank, so "  x " goes out as "x" here
        // and as "  x " below.
        const QString trimmed = customPrompt.trimmed();
        if (!trimmed.isEmpty()) {
            body.insert(u"customPrompt"_qs, trimmed);
        }
    } else if (m_settings) {
        const auto prompts = m_settings->customPrompts();
        // Prompts are keyed by appType, and only an enabled entry with a non-blank prompt is added
        // to the body.
        const auto entry = prompts.constFind(appType);
        if (entry != prompts.cend() && entry->isEnabled && !entry->customPrompt.trimmed().isEmpty()) {
            body.insert(u"customPrompt"_qs, entry->customPrompt);
        }
    }

    // With no user at all nothing is sent.
    const IdentityUser user = m_identity ? m_identity->currentUser() : IdentityUser {};
    if (!user.isValid()) {
        throw AIProcessingError(AIProcessingError::Code::noAPIKey);
    }
    QPointer<TextProcessor> self(this);
    QString token;
    try {
        // A prompt test always fetches a fresh token from the identity service and neither reads
        // nor updates the cache.
        if (promptTest) {
            QPointer<IdentityService> identity = m_identity;
            const IdentityService::IdToken result = co_await identity->idToken(user, false);
            if (!result.ok()) {
                throw IdentityServiceError(result.error);
            }
            token = result.token;
        } else {
            token = co_await validIDToken();
        }
    } catch (...) {
        throw AIProcessingError(AIProcessingError::Code::noAPIKey);
    }
    if (!self) {
        throw AIProcessingError(AIProcessingError::Code::networkTimeout);
    }
    body.insert(u"token"_qs, token);

    const HttpReply reply = co_await send(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!self) {
        throw AIProcessingError(AIProcessingError::Code::networkTimeout);
    }
    const int status = reply.status;
    const QByteArray &replyBody = reply.body;

    if (status == 200) {
        // promptTest is passed as `reduced`, so prompt-test replies are not checked for update
        // flags.
        const auto response = decodeEnhanceResponse(replyBody, promptTest);
        if (!response) {
            throw AIProcessingError(AIProcessingError::Code::invalidResponse);
        }
        if (!promptTest) {
            // A forced update clears the optional flag, so a later updateAvailable can request a
            // check again. It throws, so no text is returned.
            if (response->forceUpdate.value_or(false)) {
                requestUpdateCheck();
                m_hasRequestedOptionalUpdate = false;
                throw AIProcessingError(AIProcessingError::Code::forceUpdateRequired);
            }
            // An optional update requests a check only once, until a forced update or
            // setHasRequestedOptionalUpdate clears the flag.
            if (response->updateAvailable.value_or(false) && !m_hasRequestedOptionalUpdate) {
                m_hasRequestedOptionalUpdate = true;
                requestUpdateCheck();
            }
        }
        co_return response->enhancedText.trimmed();
    }
    if (status == 401) {
        // The backend refused this token: never send it again.
        if (m_cachedIDToken && m_cachedIDToken->token == token) {
            forgetToken();
        }
        throw AIProcessingError(AIProcessingError::Code::noAPIKey);
    }
    if (status == 429) {
        throw AIProcessingError(AIProcessingError::Code::rateLimited);
    }
    // In a prompt test every other status becomes serverError, with no update handling.
    if (promptTest) {
        throw serverError(status, replyBody);
    }
    if (status == 426) {
        requestUpdateCheck();
        m_hasRequestedOptionalUpdate = false;
        throw AIProcessingError(AIProcessingError::Code::forceUpdateRequired);
    }
    // An error body may carry update flags. forceUpdate ends the call here, while updateAvailable
    // only requests a check and falls through to the error below.
    if (checkUpdateFlags(replyBody)) {
        throw AIProcessingError(AIProcessingError::Code::forceUpdateRequired);
    }
    // For example, a 500 with an empty body gives invalidResponse, while a 500 with body "x" gives
    // serverError.
    if (QString::fromUtf8(replyBody).isEmpty()) {
        throw AIProcessingError(AIProcessingError::Code::invalidResponse);
    }
    throw serverError(status, replyBody);
}

bool TextProcessor::checkUpdateFlags(const QByteArray &body)
{
    // A body that is not a JSON object, or that has a mistyped flag, requests nothing and returns
    // false.
    const auto response = decodeUpdateResponse(body);
    if (!response) {
        return false;
    }
    if (response->forceUpdate.value_or(false)) {
        requestUpdateCheck();
        m_hasRequestedOptionalUpdate = false;
        return true;
    }
    if (response->updateAvailable.value_or(false) && !m_hasRequestedOptionalUpdate) {
        m_hasRequestedOptionalUpdate = true;
        requestUpdateCheck();
    }
    return false;
}

QCoro::Task<QHash<AppContext, QString>> TextProcessor::preview(QString text)
{
    // The preview request is sent without a token, a country header or a redirect policy.
    QNetworkRequest request = makeRequest(u"/v1/enhance/preview"_qs, m_previewTimeoutMs, false);
    const QJsonObject body { { u"text"_qs, text } };
    const HttpReply reply = co_await send(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    const int status = reply.status;
    const QByteArray &replyBody = reply.body;
    if (status == 429) {
        throw AIProcessingError(AIProcessingError::Code::rateLimited);
    }
    if (status == 401) {
        throw AIProcessingError(AIProcessingError::Code::noAPIKey);
    }
    // Any status other than 200, 401 or 429 becomes serverError, and its body is not checked for
    // update flags.
    if (status != 200) {
        throw serverError(status, replyBody);
    }
    const auto variations = decodePreviewResponse(replyBody);
    // A body that cannot be decoded is reported as networkTimeout.
    if (!variations) {
        throw AIProcessingError(AIProcessingError::Code::networkTimeout);
    }
    QHash<AppContext, QString> result;
    for (const ContextVariation &variation : *variations) {
        // Failed variations are skipped, and contexts that appContextFromRaw does not recognise
        // are dropped. When two variations name the same context, the later one replaces the
        // earlier in the hash.
        if (!variation.success) {
            continue;
        }
        if (const auto context = appContextFromRaw(variation.context)) {
            result.insert(*context, variation.enhanced.trimmed());
        }
    }
    // For example, a reply in which every variation failed ends here as invalidResponse.
    if (result.isEmpty()) {
        throw AIProcessingError(AIProcessingError::Code::invalidResponse);
    }
    co_return result;
}
