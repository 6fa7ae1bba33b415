#include "authviewmodel.h"

#include "platform/identityservice.h"

AuthViewModel::AuthViewModel(IdentityService *identity, const QVariantMap &info, QObject *parent)
    : QObject(parent)
    , m_identity(identity)
    , m_isAnonymousEnabled(anonymousSignInEnabled(info))
{
    // `this` as context: the listener ends with the view model.
    if (m_identity) {
        connect(m_identity, &IdentityService::authStateChanged, this, &AuthViewModel::onAuthStateChanged);
    }
}

bool AuthViewModel::anonymousSignInEnabled(const QVariantMap &info)
{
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

bool AuthViewModel::isAnonymousEnabled() const
{
    return m_isAnonymousEnabled;
}

int AuthViewModel::configureCount() const
{
    return m_configureCount;
}

void AuthViewModel::configure()
{
    ++m_configureCount;
    if (m_guestBootstrapStarted || !m_isAnonymousEnabled) {
        return;
    }
    m_guestBootstrapStarted = true;
    ensureUser();
}

void AuthViewModel::onAuthStateChanged(const IdentityUser &user)
{
    if (!(m_user == user)) {
        m_user = user;
        Q_EMIT userChanged();
    }
    if (!user.isValid() && m_guestBootstrapStarted) {
        ensureUser();
    }
}

QCoro::Task<> AuthViewModel::ensureUser()
{
    if (m_isSigningIn || !m_identity || m_identity->currentUser().isValid()) {
        co_return;
    }
    m_isSigningIn = true;
    QPointer<AuthViewModel> self(this);
    QPointer<IdentityService> identity = m_identity;
    // A failed guest sign-in is swallowed and leaves no user.
    co_await identity->signInAnonymously();
    if (self) {
        m_isSigningIn = false;
    }
}
