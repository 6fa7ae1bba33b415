#pragma once

#include "analyticsclient.h"

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

class AnalyticsTimer;
class QNetworkAccessManager;
class QNetworkReply;
class QSettings;

// Batching client of the product-analytics HTTP intake. Events are queued with their time and
// session, sent in order one batch at a time, retried on 429, 5xx and network failures, and
// written to disk at shutdown so the next start sends them. Without an API key (the build
// setting is empty by default) it sends nothing and keeps nothing, not even a device id.
class HttpAnalyticsClient : public AnalyticsClient
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // ms since the epoch; called from any thread
    using TimerFactory = std::function<AnalyticsTimer *(QObject *parent)>;

    struct Options {
        QString apiKey;
        QUrl endpoint;
        QString queueFile; // unsent events at shutdown
        QSettings *settings = nullptr; // device id and session; must outlive the client
        QString appVersion;
        int flushQueueSize = 30;
        int maxQueuedEvents = 1000; // beyond it the oldest unsent events go
        std::chrono::milliseconds flushInterval { 30'000 };
        qint64 minTimeBetweenSessionsMs = 300'000;
        std::chrono::milliseconds initialBackoff { 1'000 };
        std::chrono::milliseconds maxBackoff { 60'000 };
        std::chrono::milliseconds requestTimeout { 30'000 };
        bool trackApplicationLifecycle = true;
        Clock clock; // default: the system clock
        TimerFactory makeTimer; // default: AnalyticsTimer; the flush timer is made first, then the retry timer
    };

    static inline const QString sessionStartEvent = u"session_start"_qs;
    static inline const QString sessionEndEvent = u"session_end"_qs;
    static inline const QString applicationInstalledEvent = u"Application Installed"_qs;
    static inline const QString applicationUpdatedEvent = u"Application Updated"_qs;
    static inline const QString applicationOpenedEvent = u"Application Opened"_qs;
    static inline const QString applicationBackgroundedEvent = u"Application Backgrounded"_qs;
    static inline const QString deviceIdKey = u"analyticsDeviceId"_qs;

    // The intake: TAVLEN_ANALYTICS_URL when it is an http(s) URL, else the real one.
    static QUrl endpointFromEnvironment();
    // The build's project key; empty unless the build sets one.
    static QString defaultApiKey();
    // AppDataLocation/analytics-queue.json
    static QString defaultQueueFile();

    explicit HttpAnalyticsClient(Options options, QObject *parent = nullptr);
    ~HttpAnalyticsClient() override;

    void track(const QString &eventType, const QVariantMap &properties) override;
    void flush() override;
    // Writes every unsent event (in-flight ones too) to the queue file and the session to the
    // settings. Called at quit; the destructor calls it as well.
    void persist();

    // False without an API key: then nothing is queued, sent or stored.
    bool isEnabled() const;
    QString deviceId() const;
    qint64 sessionId() const;
    int queuedCount() const;

private:
    void enqueueLocked(const QString &eventType, const QVariantMap &properties, qint64 time);
    void appendLocked(const QString &eventType, const QVariantMap &properties, qint64 time);
    void capQueueLocked();
    void scheduleSending();
    void sendBatch();
    void onReplyFinished(QNetworkReply *reply, int count);
    void retryLater(int status);
    void loadQueue();
    void onApplicationStateChanged(Qt::ApplicationState state);

    Options m_options;
    mutable QMutex m_lock;
    // Guarded by m_lock: the queue and the session, written by track() from any thread.
    QList<QJsonObject> m_queue;
    QString m_deviceId;
    qint64 m_sessionId = -1;
    qint64 m_lastEventTime = -1;
    int m_inFlight = 0; // events at the front of m_queue being sent
    bool m_warnedAboutCap = false;

    // Client thread only.
    QNetworkAccessManager *m_network = nullptr;
    AnalyticsTimer *m_flushTimer = nullptr;
    AnalyticsTimer *m_retryTimer = nullptr;
    QPointer<QNetworkReply> m_reply;
    bool m_sending = false; // a batch is on its way (its events may have been capped away since)
    int m_batchLimit = 0;
    bool m_flushRequested = false;
    bool m_foreground = true;
    std::chrono::milliseconds m_backoff { 0 };
};
