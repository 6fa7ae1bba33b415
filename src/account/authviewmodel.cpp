/*
 * Keeps the account state for QML. It mirrors each user the identity service reports, keeps a
 * guest account in place while guest sign-in is enabled, runs the Google sign-in, and turns
 * failures into a message plus an "Auth Error" event. Nothing reacts until configure() sets
 * m_isConfigured. After that, reports, the restore signal, the retry timer and the guest button
 * all lead into ensureAnonymousSession. Coroutines check guarded pointers after each await,
 * because the objects they use may be destroyed while they are suspended.
 */
#include "authviewmodel.h"

#include "core/analyticsmanager.h"
#include "platform/googlesigninclient.h"
#include "platform/identityservice.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWindow>
#include <algorithm>

Q_LOGGING_CATEGORY(lcAccount, "tavlen.account")

namespace
{
// One row for each identity error that has its own wording: the message shown to the user, and the
// error_kind sent with the analytics event.
struct IdentityErrorRow {
    IdentityService::Error error;
    const char16_t *message;
    const char16_t *kind;
};

// The identity service's codes: 17005 disabled, 17007 e-mail in use, 17008 malformed e-mail,
// 17009 wrong password, 17010 too many requests, 17011 no such user, 17020 network, 17026 weak password.
constexpr IdentityErrorRow identityErrorRows[] = {
    { IdentityService::Error::userDisabled, u"This account has been disabled.", u"user_disabled" },
    { IdentityService::Error::emailAlreadyInUse, u"Email already registered. Try signing in.", u"email_in_use" },
    { IdentityService::Error::invalidEmail, u"Please enter a valid email address.", u"invalid_email" },
    { IdentityService::Error::wrongPassword, u"Incorrect password.", u"wrong_password" },
    { IdentityService::Error::tooManyRequests, u"Too many attempts. Try again later.", u"too_many_requests" },
    { IdentityService::Error::userNotFound, u"No account found with this email.", u"user_not_found" },
    { IdentityService::Error::networkError, u"Network error. Please check your connection.", u"network_error" },
    { IdentityService::Error::weakPassword, u"Password should be at least 6 characters long.", u"weak_password" },
};

// Searches the table in order and returns nullptr for an error with no row, such as none, so
// callers fall back to generic wording.
const IdentityErrorRow *identityRow(IdentityService::Error error)
{
    const auto *row
        = std::find_if(std::begin(identityErrorRows), std::end(identityErrorRows), [error](const IdentityErrorRow &r) {
              return r.error == error;
          });
    return row == std::end(identityErrorRows) ? nullptr : row;
}

// Tries the three known exception types in turn. Any other type falls back to what(), read as
// UTF-8.
QString localizedDescription(const std::exception &error)
{
    if (const auto *identity = dynamic_cast<const IdentityServiceError *>(&error)) {
        return IdentityService::errorDescription(identity->code());
    }
    if (const auto *auth = dynamic_cast<const AuthError *>(&error)) {
        return auth->errorDescription();
    }
    if (const auto *google = dynamic_cast<const GoogleSignInFailure *>(&error)) {
        return google->description();
    }
    return QString::fromUtf8(error.what());
}

// Picks the focused window, else the first top-level window, else nullptr when the application has
// none.
QWindow *presentingWindow()
{
    if (QWindow *focused = QGuiApplication::focusWindow()) {
        return focused;
    }
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return windows.isEmpty() ? nullptr : windows.constFirst();
}
}

AuthViewModel::AuthViewModel(IdentityService *identity, GoogleSignInClient *google, AnalyticsManager *analytics,
    const QVariantMap &info, const QVariantMap &identityInfo, QObject *parent)
    : QObject(parent)
    , m_identity(identity)
    , m_google(google)
    , m_analytics(analytics)
    , m_identityInfo(identityInfo)
    , m_enableAnonymousAuth(anonymousSignInEnabled(info))
{
    m_guestRetry.setSingleShot(true);
    connect(&m_guestRetry, &QTimer::timeout, this, [this] {
        ensureAnonymousSession();
    });
    // `this` as context: the listener ends with the view model.
    if (m_identity) {
        connect(m_identity, &IdentityService::authStateChanged, this, &AuthViewModel::onAuthStateChanged);
        // A bootstrap that found the stored session still being read runs once it has been read.
        connect(m_identity, &IdentityService::restored, this, [this] {
            // Resumes only a bootstrap that configure has already begun, and only while still
            // nobody is signed in, so a restored account is kept.
            if (m_hasBootstrappedAnonymousSession && !m_identity->currentUser().isValid()) {
                ensureAnonymousSession();
            }
        });
    }
}

AuthViewModel::~AuthViewModel()
{
    releaseShared(this);
}

bool AuthViewModel::anonymousSignInEnabled(const QVariantMap &info)
{
    // Example: a missing key gives an invalid QVariant, and the string "false" has a string type.
    // Both fail the Bool check and leave guest sign-in enabled; only a real boolean false turns it
    // off.
    const QVariant value = info.value(anonymousEnabledKey);
    return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

IdentityUser AuthViewModel::user() const
{
    return m_user;
}

bool AuthViewModel::hasUser() const
{
    return m_user.isValid();
}

bool AuthViewModel::isLoading() const
{
    return m_isLoading;
}

QString AuthViewModel::errorMessage() const
{
    return m_errorMessage;
}

bool AuthViewModel::shouldShowSignIn() const
{
    return m_shouldShowSignIn;
}

void AuthViewModel::setShouldShowSignIn(bool show)
{
    if (m_shouldShowSignIn != show) {
        m_shouldShowSignIn = show;
        Q_EMIT shouldShowSignInChanged();
    }
}

int AuthViewModel::configureCount() const
{
    return m_configureCount;
}

void AuthViewModel::setIsLoading(bool loading)
{
    if (m_isLoading != loading) {
        m_isLoading = loading;
        Q_EMIT isLoadingChanged();
    }
}

void AuthViewModel::setErrorMessage(const QString &message)
{
    if (m_errorMessage != message) {
        m_errorMessage = message;
        Q_EMIT errorMessageChanged();
    }
}

void AuthViewModel::configure()
{
    // Counted on every call, but the bootstrap starts at most once. With guest sign-in disabled,
    // the flag stays false and every call returns here.
    ++m_configureCount;
    m_isConfigured = true;
    if (m_hasBootstrappedAnonymousSession || !m_enableAnonymousAuth) {
        return;
    }
    m_hasBootstrappedAnonymousSession = true;
    ensureAnonymousSession();
}

// The identity service reports on the GUI thread, so the reaction runs here directly.
void AuthViewModel::onAuthStateChanged(const IdentityUser &user)
{
    // userChanged fires only for a different user, but loading is cleared and the reaction runs on
    // every report.
    if (!(m_user == user)) {
        m_user = user;
        Q_EMIT userChanged();
    }
    setIsLoading(false);
    handleAuthStateChange(user);
}

void AuthViewModel::handleAuthStateChange(const IdentityUser &user)
{
    if (!m_isConfigured) {
        return;
    }
    if (user.isValid()) {
        // A signed-in user ends any pending retry and restarts the back-off from the first delay.
        resetGuestRetry();
        // A guest made by a running bootstrap (after a sign-out) leaves the sign-in screen up;
        // anyone else, a Google user above all, ends it.
        if (!m_isEnsuringAnonymousSession || !user.isAnonymous) {
            setShouldShowSignIn(false);
        }
        return;
    }
    if (m_enableAnonymousAuth) {
        ensureAnonymousSession();
    }
}

QCoro::Task<> AuthViewModel::ensureAnonymousSession()
{
    // The running flag turns away a second start from the timer, the restore signal or a no-user
    // report while a sign-up is awaiting.
    if (!m_isConfigured || m_isEnsuringAnonymousSession || !m_identity) {
        co_return;
    }
    // The stored account is still being read: a guest now would replace it. The restore's
    // report starts the bootstrap again.
    if (!m_identity->isRestored()) {
        co_return;
    }
    if (m_identity->currentUser().isValid()) {
        co_return;
    }
    // Stops a pending retry so it cannot fire during this attempt. The back-off delay is kept, so
    // a further failure waits longer.
    m_guestRetry.stop();
    m_isEnsuringAnonymousSession = true;
    // Members are read only after self is checked, because the view model may be destroyed while
    // suspended.
    QPointer<AuthViewModel> self(this);
    QPointer<IdentityService> identity = m_identity;
    const IdentityService::Error error = co_await identity->signInAnonymously();
    if (!self) {
        co_return;
    }
    // Cleared only now, after the reaction to the guest's own report has run.
    m_isEnsuringAnonymousSession = false;
    if (error == IdentityService::Error::none) {
        resetGuestRetry();
        co_return;
    }
    // Dropped silently; only a missing network is worth another try.
    qCDebug(lcAccount) << "guest sign-up failed:" << error;
    // m_identity is read again because the service may have gone during the await. A user who
    // appeared meanwhile makes the retry pointless.
    if (error == IdentityService::Error::networkError && m_identity && !m_identity->currentUser().isValid()) {
        scheduleGuestRetry();
    }
}

void AuthViewModel::setGuestRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds max)
{
    m_firstRetryDelay = first;
    m_maxRetryDelay = max;
    // Restarts the back-off but leaves an already running timer at its old interval.
    m_nextRetryDelay = first;
}

bool AuthViewModel::isGuestRetryScheduled() const
{
    return m_guestRetry.isActive();
}

void AuthViewModel::scheduleGuestRetry()
{
    // Example with the defaults: failures wait 30 s, 60 s, 120 s, 240 s and 480 s, then 600 s each
    // time, because 960 s is capped at ten minutes.
    m_guestRetry.start(m_nextRetryDelay);
    m_nextRetryDelay = std::min(m_nextRetryDelay * 2, m_maxRetryDelay);
}

void AuthViewModel::resetGuestRetry()
{
    m_guestRetry.stop();
    m_nextRetryDelay = m_firstRetryDelay;
}

QString AuthViewModel::googleClientID() const
{
    const QVariant value = m_identityInfo.value(clientIdKey);
    // A missing key, a value of another type or an empty string all give an empty ID, which
    // signInWithGoogle treats as a configuration error.
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty()) {
        return {};
    }
    return value.toString();
}

QCoro::Task<> AuthViewModel::signInWithGoogle()
{
    QWindow *window = presentingWindow();
    // Thrown before loading is set and outside the try, so it sets no error message and sends no
    // event.
    if (!window) {
        throw AuthError(AuthError::Kind::unknownError, u"No window available"_qs);
    }
    setIsLoading(true);
    QPointer<AuthViewModel> self(this);
    // Copied before the first await; after resuming, each one is null if its object was destroyed
    // meanwhile.
    QPointer<GoogleSignInClient> google = m_google;
    QPointer<IdentityService> identity = m_identity;
    QPointer<QWindow> presenting(window);
    try {
        const QString clientId = googleClientID();
        if (clientId.isEmpty()) {
            throw AuthError(AuthError::Kind::configurationError, u"Google Client ID not found"_qs);
        }
        if (!google || !identity) {
            throw AuthError(AuthError::Kind::configurationError, u"Google sign-in is not available"_qs);
        }
        google->setClientId(clientId);
        google->signOut();
        const GoogleSignInClient::Result result = co_await google->signIn(presenting.data());
        if (!self) {
            co_return;
        }
        if (result.error == GoogleSignInClient::Error::abandoned) {
            // A newer sign-in took its place (or the application ends): that one reports.
            co_return;
        }
        if (result.error != GoogleSignInClient::Error::none) {
            throw GoogleSignInFailure(result.description);
        }
        if (result.idToken.isEmpty()) {
            throw AuthError(AuthError::Kind::unknownError, u"Google ID token missing"_qs);
        }
        // Checked again, because the identity service may have been destroyed while the Google
        // sign-in was pending.
        if (!identity) {
            throw AuthError(AuthError::Kind::configurationError, u"Google sign-in is not available"_qs);
        }
        const IdentityService::Error error = co_await identity->signInWithGoogle(result.idToken, result.accessToken);
        if (!self) {
            co_return;
        }
        if (error != IdentityService::Error::none) {
            throw IdentityServiceError(error);
        }
        setIsLoading(false);
    } catch (const std::exception &failure) {
        // With the view model gone, no member may be touched, so the failure just propagates.
        if (!self) {
            throw;
        }
        // A description that mentions keychain, in any letter case, gets its own try-again message
        // and is not rethrown, so the caller sees success.
        if (localizedDescription(failure).toLower().contains(u"keychain"_qs)) {
            reportAuthError(u"Google Sign-In initializing... Please try again."_qs, u"google_signin_keychain"_qs);
            setIsLoading(false);
            co_return;
        }
        // Example: IdentityServiceError(wrongPassword) shows "Incorrect password." with kind
        // wrong_password. A GoogleSignInFailure described as "cancelled" shows "Authentication
        // failed: cancelled" with kind unknown_error.
        reportAuthError(authErrorMessage(failure), authErrorKind(failure));
        setIsLoading(false);
        throw;
    }
}

void AuthViewModel::continueWithGoogle()
{
    // The pointer is a parameter, not a capture, so it is copied into the coroutine frame.
    // Captures would live in the temporary lambda, which is destroyed while the coroutine may
    // still be suspended.
    [](QPointer<AuthViewModel> self) -> QCoro::Task<> {
        try {
            co_await self->signInWithGoogle();
        } catch (...) {
            // Reported by the view model itself.
        }
    }(this);
}

void AuthViewModel::continueAsGuest()
{
    setShouldShowSignIn(false);
    // The back-off is reset and a sign-up is tried at once only when guest sign-in is enabled, the
    // view model is configured, the service is present and nobody is signed in.
    if (m_enableAnonymousAuth && m_isConfigured && m_identity && !m_identity->currentUser().isValid()) {
        resetGuestRetry();
        ensureAnonymousSession();
    }
}

void AuthViewModel::signOut()
{
    if (!m_identity) {
        return;
    }
    const IdentityService::Error error = m_identity->signOut();
    // On failure, the sign-in screen and the Google session stay as they were.
    if (error != IdentityService::Error::none) {
        reportAuthError(u"Failed to sign out. Please try again."_qs, u"sign_out_failed"_qs);
        return;
    }
    if (m_google) {
        m_google->signOut();
    }
    setErrorMessage({});
    // When the service then reports no user, handleAuthStateChange starts a guest sign-up. That
    // guest's report arrives while the sign-up runs, so the screen stays shown.
    setShouldShowSignIn(true);
}

void AuthViewModel::sendEmailVerification()
{
    if (!m_identity || !m_identity->currentUser().isValid()) {
        return;
    }
    // Uses the same parameter-instead-of-capture pattern as continueWithGoogle. The task is not
    // awaited, and a failure is only logged.
    [](QPointer<IdentityService> identity) -> QCoro::Task<> {
        const IdentityService::Error error = co_await identity->sendEmailVerification();
        if (error != IdentityService::Error::none) {
            qCDebug(lcAccount) << "verification e-mail not sent:" << error;
        }
    }(m_identity);
}

void AuthViewModel::reloadUser()
{
    if (!m_identity || !m_identity->currentUser().isValid()) {
        return;
    }
    [](QPointer<IdentityService> identity) -> QCoro::Task<> {
        co_await identity->reloadUser();
    }(m_identity);
}

void AuthViewModel::reportAuthError(const QString &message, const QString &kind)
{
    setErrorMessage(message);
    if (m_analytics) {
        m_analytics->track(u"Auth Error"_qs, { { u"error_kind"_qs, kind } });
    }
}

QString AuthViewModel::authErrorMessage(const std::exception &error)
{
    // Listed identity codes use the table's wording. Unlisted codes, and any type other than
    // AuthError, get the generic prefix with the best description available.
    if (const auto *identity = dynamic_cast<const IdentityServiceError *>(&error)) {
        if (const IdentityErrorRow *row = identityRow(identity->code())) {
            return QString::fromUtf16(row->message);
        }
        return u"Authentication failed: "_qs + localizedDescription(error);
    }
    if (const auto *auth = dynamic_cast<const AuthError *>(&error)) {
        return auth->errorDescription();
    }
    return u"Authentication failed: "_qs + localizedDescription(error);
}

QString AuthViewModel::authErrorKind(const std::exception &error)
{
    if (const auto *identity = dynamic_cast<const IdentityServiceError *>(&error)) {
        const IdentityErrorRow *row = identityRow(identity->code());
        // Unlisted identity codes are sent as auth_error; GoogleSignInFailure and every other type
        // are sent as unknown_error.
        return row ? QString::fromUtf16(row->kind) : u"auth_error"_qs;
    }
    if (const auto *auth = dynamic_cast<const AuthError *>(&error)) {
        return auth->kindName();
    }
    return u"unknown_error"_qs;
}
