#pragma once

#include "platform/identityservice.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrl>
#include <functional>

// Our own client of the Firebase Authentication REST API. The refresh token (with the
// user's profile) is kept in the Secret Service, never in the settings and never logged.
// FIREBASE_AUTH_EMULATOR_HOST ("host:port") points it at the emulator.
class FirebaseIdentityService : public IdentityService
{
    Q_OBJECT

public:
    struct Options {
        // Secret Service collection entry: service name and key.
        QString keychainService = QStringLiteral("Tavlen");
        QString keychainKey = QStringLiteral("identity-session");
        // The identity service's build information.
        QString configurationResource;
        std::function<QDateTime()> clock;
    };

    explicit FirebaseIdentityService(QObject *parent = nullptr);
    explicit FirebaseIdentityService(Options options, QObject *parent = nullptr);

    void configure() override;
    bool isConfigured() const override;
    bool isRestored() const override;
    IdentityUser currentUser() const override;
    QCoro::Task<Error> signInAnonymously() override;
    QCoro::Task<Error> signInWithGoogle(QString idToken, QString accessToken) override;
    Error signOut() override;
    QCoro::Task<IdToken> idToken(IdentityUser user, bool forceRefresh) override;
    QCoro::Task<Error> reloadUser() override;
    QCoro::Task<Error> sendEmailVerification() override;

    // The service's error message ("CODE" or "CODE : detail") as an error code.
    static Error errorFromMessage(const QString &message);

    // Where requests go, after configure().
    QUrl identityToolkitUrl(const QString &method) const;
    QUrl secureTokenUrl() const;

private:
    struct Session {
        IdentityUser user;
        QString refreshToken;
        QString idToken;
        QDateTime expiresAt;
    };
    struct Reply {
        Error error = Error::none;
        QJsonObject body;
    };

    QCoro::Task<Reply> post(QUrl url, QByteArray body, QByteArray contentType);
    QCoro::Task<Reply> postJson(QString method, QJsonObject body);
    QCoro::Task<void> restore();
    QCoro::Task<Error> lookup(QString uid, QString idToken);
    QCoro::Task<IdToken> currentUserToken();

    QDateTime now() const;
    void startSession(const QJsonObject &reply, const IdentityUser &user);
    void setUser(const IdentityUser &user);
    void endSession();
    void saveSecret() const;
    void deleteSecret() const;

    Options m_options;
    QNetworkAccessManager m_network;
    bool m_configured = false;
    bool m_restored = false;
    QString m_apiKey;
    QString m_emulatorHost;
    Session m_session;
};
