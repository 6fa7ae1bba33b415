#pragma once

#include "aiprocessingerror.h"
#include "core/modeltypes.h"
#include "core/sharedinstance.h"
#include "platform/identityuser.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class IdentityService;
class SettingsManager;
class QNetworkReply;

// The one client of the product's backend: rewrites a finished transcript for its target
// context, previews sample variants, keeps a short-lived ID-token cache and turns the
// backend's update flags into update checks. All of it runs on the thread that owns it
// (the GUI thread), so overlapping calls see one consistent cache and flag.
class TextProcessor : public QObject, public SharedInstance<TextProcessor>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // How long a cached token is reused, counted from its fetch.
    static constexpr qint64 tokenReuseSeconds = 3300;
    static constexpr int enhanceTimeoutMs = 45000;
    static constexpr int previewTimeoutMs = 60000;

    // `identity` and `settings` must outlive the processor.
    TextProcessor(IdentityService *identity, SettingsManager *settings, QObject *parent = nullptr);
    ~TextProcessor() override;

    // The product's backend; TAVLEN_BACKEND_URL overrides it. Read once per process.
    static QUrl backendBaseURL();

    void prefetchIDToken(IdentityUser user);
    QCoro::Task<QString> validIDToken();
    QCoro::Task<QString> enhance(QString text, QString appType);
    QCoro::Task<QString> enhanceWithPrompt(QString text, QString appType, QString customPrompt);
    QCoro::Task<QHash<AppContext, QString>> preview(QString text);

    bool hasRequestedOptionalUpdate() const;
    void setHasRequestedOptionalUpdate(bool requested);

    // For the composition root and tests.
    void setBaseUrl(const QUrl &url);
    void setClock(std::function<QDateTime()> clock);
    // The build information ("CFBundleShortVersionString").
    void setInfo(const QVariantMap &info);
    // Transfer time-outs of the two endpoints (the constants above unless a test shortens them).
    void setTimeouts(int enhanceMs, int previewMs);
    // Replaces the network access every request goes through (owned from then on); before any request.
    void setNetworkAccessManager(std::unique_ptr<QNetworkAccessManager> manager);

    // True when an error body asks for a forced update (and requests the check it asks for).
    bool checkUpdateFlags(const QByteArray &body);

Q_SIGNALS:
    // The backend asked for an update check; the composition root hands it to the updater.
    void updateCheckRequested();

private:
    struct CachedToken {
        QString uid;
        QString token;
        QDateTime fetchTime;
        QDateTime expiresAt;
    };

    struct HttpReply {
        int status = 0;
        QByteArray body;
    };

    QNetworkRequest makeRequest(const QString &path, int timeoutMs, bool withCountry) const;
    QCoro::Task<QString> sendEnhance(QString text, QString appType, bool promptTest, QString customPrompt);
    // Sends once; throws networkTimeout (transport) or invalidResponse (not HTTP).
    QCoro::Task<HttpReply> send(QNetworkRequest request, QByteArray body);
    void requestUpdateCheck();
    void storeToken(const QString &uid, const QString &token, const QDateTime &expiresAt);
    void forgetToken();
    QDateTime now() const;

    QPointer<IdentityService> m_identity;
    QPointer<SettingsManager> m_settings;
    std::unique_ptr<QNetworkAccessManager> m_network = std::make_unique<QNetworkAccessManager>();
    QUrl m_baseUrl;
    QVariantMap m_info;
    std::function<QDateTime()> m_clock;

    int m_enhanceTimeoutMs = enhanceTimeoutMs;
    int m_previewTimeoutMs = previewTimeoutMs;
    bool m_hasRequestedOptionalUpdate = false;
    std::optional<CachedToken> m_cachedIDToken;
};
