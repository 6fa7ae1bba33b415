/*
 * Queues usage events under a mutex from any thread and delivers them from the client's own thread
 * as JSON batches POSTed to an HTTP intake. The constructor and track() stamp each event with a
 * device id and a session id, and a new session starts after minTimeBetweenSessionsMs of silence.
 * scheduleSending() decides between sending now and arming the flush timer. onReplyFinished() then
 * removes sent or refused events from the front of the queue, or arms the retry timer with a
 * doubling backoff. One batch is in flight at a time, persist() writes the queue to a file and the
 * session to QSettings, and loadQueue() reads the file back at the next start.
 */
#include "httpanalyticsclient.h"

#include "analyticstimer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>

// Debug lines (each queued event type, each batch) are off unless QT_LOGGING_RULES turns them on.
Q_LOGGING_CATEGORY(lcAnalytics, "tavlen.analytics", QtInfoMsg)

namespace
{
// Used when TAVLEN_ANALYTICS_URL is unset or is not accepted by endpointFromEnvironment().
const QString defaultEndpoint = u"https://api2.amplitude.com/2/httpapi"_qs;
const QString appVersionKey = u"analyticsAppVersion"_qs;
const QString sessionIdKey = u"analyticsSessionId"_qs;
const QString lastEventTimeKey = u"analyticsLastEventTime"_qs;
// Written into the queue file; loadQueue() does not check it when reading.
constexpr int queueFileVersion = 1;

// INI hands numbers back as text.
qint64 storedNumber(QSettings *settings, const QString &key)
{
    // No settings object gives -1, the value the session fields use for unknown.
    if (!settings) {
        return -1;
    }
    bool ok = false;
    // A missing or non-numeric value makes toLongLong fail and also yields -1, so callers see a
    // single marker for unknown.
    const qint64 value = settings->value(key).toString().toLongLong(&ok);
    return ok ? value : -1;
}

// The events a 400 reply names as invalid, by index in the batch; none when it blames the
// request as a whole (a bad key, a malformed body).
QList<int> rejectedEvents(const QByteArray &replyBody, int count)
{
    // A body that is not JSON, or not an object, gives an empty object, so nothing is found and
    // the caller refuses the whole batch.
    const QJsonObject reply = QJsonDocument::fromJson(replyBody).object();
    QList<int> indexes;
    const auto add = [&](const QJsonValue &value) {
        const int index = value.toInt(-1);
        // Indexes outside 0..count-1, values that are not integers (toInt gives -1) and repeats
        // are ignored; e.g. with count 3, the values [1, 5, 1] keep only 1.
        if (index >= 0 && index < count && !indexes.contains(index)) {
            indexes.append(index);
        }
    };
    // Each field map holds, under each field name, an array of event indexes; only the indexes are
    // used, not the field names.
    for (const auto &key : { u"events_with_invalid_fields"_qs, u"events_with_missing_fields"_qs }) {
        const QJsonObject fields = reply.value(key).toObject();
        for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
            for (const QJsonValue &value : it.value().toArray()) {
                add(value);
            }
        }
    }
    for (const QJsonValue &value : reply.value(u"silenced_events"_qs).toArray()) {
        add(value);
    }
    // Sorted ascending so the caller can remove from the back without shifting the indexes it has
    // not reached yet.
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

// What a finished request means for its batch: remove it, halve the batch size, drop the named
// events, or keep it and wait.
enum class Outcome { Sent, Retry, Split, Refused };

Outcome classify(int status, int count)
{
    if (status >= 200 && status < 300) {
        return Outcome::Sent;
    }
    // A 413 on a single event cannot be split further, so it falls through to Refused below.
    if (status == 413 && count > 1) {
        return Outcome::Split;
    }
    // The intake rejects these events for good (bad key or payload): retrying cannot help and
    // would hold back every later event.
    if (status >= 400 && status < 500 && status != 408 && status != 429) {
        return Outcome::Refused;
    }
    // 429, 5xx, 408, no reply at all (status 0) and unfollowed redirects.
    return Outcome::Retry;
}
}

QUrl HttpAnalyticsClient::endpointFromEnvironment()
{
    const QString value = qEnvironmentVariable("TAVLEN_ANALYTICS_URL");
    if (!value.isEmpty()) {
        const QUrl url(value, QUrl::StrictMode);
        const QString scheme = url.scheme();
        // Only an absolute http or https URL with a host is taken; anything else, such as a host
        // name without a scheme, falls back to the default with a warning.
        if (url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty()) {
            return url;
        }
        qCWarning(lcAnalytics) << "TAVLEN_ANALYTICS_URL is not an http(s) URL; using the default intake";
    }
    return QUrl(defaultEndpoint);
}

QString HttpAnalyticsClient::defaultApiKey()
{
    // TAVLEN_ANALYTICS_API_KEY is a build-time macro; when it is empty the client is disabled.
    return QStringLiteral(TAVLEN_ANALYTICS_API_KEY);
}

QString HttpAnalyticsClient::defaultQueueFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/analytics-queue.json"_qs;
}

HttpAnalyticsClient::HttpAnalyticsClient(Options options, QObject *parent)
    : AnalyticsClient(parent), m_options(std::move(options))
{
    // An unset clock and timer factory default to the system clock and a real AnalyticsTimer.
    if (!m_options.clock) {
        m_options.clock = [] {
            return QDateTime::currentMSecsSinceEpoch();
        };
    }
    if (!m_options.makeTimer) {
        m_options.makeTimer = [](QObject *owner) {
            return new AnalyticsTimer(owner);
        };
    }
    // Clamped so every batch holds at least one event; m_batchLimit starts at this size and is
    // only lowered by a 413 split.
    m_options.flushQueueSize = std::max(1, m_options.flushQueueSize);
    m_batchLimit = m_options.flushQueueSize;

    m_network = new QNetworkAccessManager(this);
    // The flush timer is made before the retry timer, the order the header promises to a custom
    // factory.
    m_flushTimer = m_options.makeTimer(this);
    m_retryTimer = m_options.makeTimer(this);
    // When the flush interval ends, the queue is sent whatever its size.
    connect(m_flushTimer, &AnalyticsTimer::timeout, this, [this] {
        m_flushRequested = true;
        scheduleSending();
    });
    connect(m_retryTimer, &AnalyticsTimer::timeout, this, &HttpAnalyticsClient::scheduleSending);

    // Disabled: the timers exist, but no device id is read or created and no queue file is loaded.
    if (!isEnabled()) {
        // An intake refuses events without a key: sending them, or keeping them, serves no one.
        qCInfo(lcAnalytics) << "no analytics key in this build: usage events are neither sent nor kept";
        return;
    }

    QSettings *settings = m_options.settings;
    bool firstRun = false;
    QString previousVersion;
    if (settings) {
        m_deviceId = settings->value(deviceIdKey).toString();
        previousVersion = settings->value(appVersionKey).toString();
        m_sessionId = storedNumber(settings, sessionIdKey);
        m_lastEventTime = storedNumber(settings, lastEventTimeKey);
        // Session id and last event time are used only as a pair; if either is unknown both reset,
        // so the first event opens a fresh session.
        if (m_sessionId < 0 || m_lastEventTime < 0) {
            m_sessionId = m_lastEventTime = -1;
        }
    }
    if (m_deviceId.isEmpty()) {
        // A run counts as a first install only when settings exist to remember the id; without
        // settings every start gets a new id but no Application Installed event.
        firstRun = settings != nullptr;
        m_deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (settings) {
            settings->setValue(deviceIdKey, m_deviceId);
        }
    }
    if (settings) {
        // The current version is stored on every start, so the next start can compare against it
        // to detect an update.
        settings->setValue(appVersionKey, m_options.appVersion);
        settings->sync();
    }

    // Reloaded events go in before the lifecycle events below, which keeps the queue in time
    // order.
    loadQueue();

    if (m_options.trackApplicationLifecycle) {
        const qint64 now = m_options.clock();
        const QVariantMap version { { u"version"_qs, m_options.appVersion } };
        // enqueueLocked and appendLocked expect m_lock to be held.
        QMutexLocker lock(&m_lock);
        if (firstRun) {
            enqueueLocked(applicationInstalledEvent, version, now);
        } else if (!previousVersion.isEmpty() && previousVersion != m_options.appVersion) {
            // An update is reported only when a stored version exists and differs from this one,
            // so a first run never reports one.
            enqueueLocked(applicationUpdatedEvent,
                { { u"version"_qs, m_options.appVersion }, { u"previous_version"_qs, previousVersion } }, now);
        }
        enqueueLocked(
            applicationOpenedEvent, { { u"version"_qs, m_options.appVersion }, { u"from_background"_qs, false } }, now);
        lock.unlock();
        // State changes are watched only in a GUI application; a core application records just the
        // opening event.
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            connect(
                app, &QGuiApplication::applicationStateChanged, this, &HttpAnalyticsClient::onApplicationStateChanged);
        }
    }
    // Sends at once if the reloaded events reach flushQueueSize; otherwise the flush timer is
    // armed.
    scheduleSending();
}

HttpAnalyticsClient::~HttpAnalyticsClient()
{
    if (isEnabled()) {
        // Saved first, while unsent and in-flight events are still in m_queue.
        persist();
    }
    // A reply aborted while the children go would call back into a half-destroyed client.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    // Deleted here while the client is still whole, instead of later with the other children in
    // QObject's destructor.
    delete m_network;
}

void HttpAnalyticsClient::track(const QString &eventType, const QVariantMap &properties)
{
    if (!isEnabled()) {
        return;
    }
    {
        // Events are stamped with the clock under the lock, which is what lets track() run on any
        // thread.
        QMutexLocker lock(&m_lock);
        enqueueLocked(eventType, properties, m_options.clock());
    }
    // Timers and the network belong to the client's thread.
    QMetaObject::invokeMethod(this, &HttpAnalyticsClient::scheduleSending, Qt::QueuedConnection);
}

void HttpAnalyticsClient::flush()
{
    // AutoConnection runs the lambda at once on the client's thread and queues it from any other
    // thread.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_flushRequested = true;
            scheduleSending();
        },
        Qt::AutoConnection);
}

bool HttpAnalyticsClient::isEnabled() const
{
    // The key is the only switch: an empty key disables queuing, sending and storage.
    return !m_options.apiKey.isEmpty();
}

QString HttpAnalyticsClient::deviceId() const
{
    QMutexLocker lock(&m_lock);
    return m_deviceId;
}

qint64 HttpAnalyticsClient::sessionId() const
{
    QMutexLocker lock(&m_lock);
    return m_sessionId;
}

int HttpAnalyticsClient::queuedCount() const
{
    QMutexLocker lock(&m_lock);
    return int(m_queue.size());
}

void HttpAnalyticsClient::enqueueLocked(const QString &eventType, const QVariantMap &properties, qint64 time)
{
    // At exactly the minimum gap the old session is over.
    if (m_sessionId < 0 || time - m_lastEventTime >= m_options.minTimeBetweenSessionsMs) {
        // The session_end carries the old session id and the time of its last event, because
        // m_sessionId is replaced only afterwards. E.g. with a gap of 300000 ms, a last event at
        // 1000 and now at 301000: session_end is stamped 1000, then session_start gets session id
        // 301000.
        if (m_sessionId >= 0) {
            appendLocked(sessionEndEvent, {}, m_lastEventTime);
        }
        m_sessionId = time;
        appendLocked(sessionStartEvent, {}, time);
    }
    appendLocked(eventType, properties, time);
    // Updated after the append, so the next event's gap is measured from this one.
    m_lastEventTime = time;
    qCDebug(lcAnalytics) << "queued" << eventType;
}

void HttpAnalyticsClient::appendLocked(const QString &eventType, const QVariantMap &properties, qint64 time)
{
    // Each event gets a fresh insert_id; loadQueue() drops stored events that lack one.
    m_queue.append(QJsonObject {
        { u"event_type"_qs, eventType },
        { u"device_id"_qs, m_deviceId },
        { u"user_id"_qs, QJsonValue::Null },
        { u"time"_qs, time },
        { u"session_id"_qs, m_sessionId },
        { u"insert_id"_qs, QUuid::createUuid().toString(QUuid::WithoutBraces) },
        { u"event_properties"_qs, QJsonObject::fromVariantMap(properties) },
    });
    // Capping on every append holds the queue to maxQueuedEvents, even while a batch is in flight.
    capQueueLocked();
}

void HttpAnalyticsClient::capQueueLocked()
{
    // A maxQueuedEvents below 1 still keeps one event. E.g. with a cap of 1000 and 1001 queued,
    // excess is 1 and only the oldest event goes.
    const int excess = int(m_queue.size()) - std::max(1, m_options.maxQueuedEvents);
    if (excess <= 0) {
        return;
    }
    // An intake that stays away must not grow the queue (and the file) without end.
    m_queue.remove(0, excess);
    // Events are dropped from the front, where the in-flight batch sits, so m_inFlight shrinks
    // with them; e.g. a batch of 30 with 5 dropped leaves m_inFlight at 25.
    m_inFlight = std::max(0, m_inFlight - excess);
    // The warning is given at most once per client.
    if (!m_warnedAboutCap) {
        m_warnedAboutCap = true;
        qCWarning(lcAnalytics) << "more than" << m_options.maxQueuedEvents
                               << "usage events could not be sent; dropping the oldest";
    }
}

void HttpAnalyticsClient::scheduleSending()
{
    // One request at a time, and nothing is sent while a backoff runs; the reply handler and the
    // retry timer call back in later.
    if (m_sending || m_retryTimer->isActive()) {
        return;
    }
    // queuedCount() locks m_lock, so this method must not be called with the lock held.
    const int size = queuedCount();
    // An empty queue clears any pending flush, so a later single event waits for the interval
    // again.
    if (size == 0) {
        m_flushRequested = false;
        m_flushTimer->stop();
        return;
    }
    if (m_flushRequested || size >= m_options.flushQueueSize) {
        sendBatch();
    } else if (!m_flushTimer->isActive()) {
        // A running flush timer is not restarted, so the interval counts from the first unsent
        // event, not the latest one.
        m_flushTimer->start(m_options.flushInterval);
    }
}

void HttpAnalyticsClient::sendBatch()
{
    QJsonArray events;
    {
        QMutexLocker lock(&m_lock);
        // Events are copied, not removed: they stay at the front of m_queue until a reply confirms
        // them, so a persist() during the request still saves them.
        const int count = std::min(int(m_queue.size()), m_batchLimit);
        for (int i = 0; i < count; ++i) {
            events.append(m_queue.at(i));
        }
        // m_inFlight holds the batch size so capQueueLocked() can shrink it by the number of batch
        // events it removes.
        m_inFlight = int(events.size());
    }
    m_sending = true;
    const QJsonObject body { { u"api_key"_qs, m_options.apiKey }, { u"events"_qs, events } };

    QNetworkRequest request(m_options.endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "*/*");
    // The request is aborted after this many ms without data; the reply then finishes with status
    // 0 and is retried.
    request.setTransferTimeout(int(m_options.requestTimeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply *reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    m_reply = reply;
    const int count = int(events.size());
    // count is captured so the handler knows the batch size even after the cap has shrunk
    // m_inFlight.
    connect(reply, &QNetworkReply::finished, this, [this, reply, count] {
        onReplyFinished(reply, count);
    });
    qCDebug(lcAnalytics) << "sending" << count << "events";
}

void HttpAnalyticsClient::onReplyFinished(QNetworkReply *reply, int count)
{
    // deleteLater, because the reply is still emitting finished and is read below.
    reply->deleteLater();
    m_reply = nullptr;
    m_sending = false;
    int dropped = 0; // events of this batch the cap removed while it was on its way
    {
        QMutexLocker lock(&m_lock);
        // E.g. a batch of 30 during which the cap removed the 5 oldest events: m_inFlight is 25,
        // dropped is 5, and a success removes only the 25 that remain.
        dropped = count - m_inFlight;
        m_inFlight = 0;
    }
    // A request with no HTTP reply, such as a network error or timeout, gives status 0, which
    // classify() maps to Retry.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    switch (classify(status, count)) {
    case Outcome::Sent: {
        QMutexLocker lock(&m_lock);
        m_queue.remove(0, count - dropped);
        lock.unlock();
        // Success resets the backoff and restores the full batch size after any earlier split.
        m_backoff = std::chrono::milliseconds { 0 };
        m_batchLimit = m_options.flushQueueSize;
        qCDebug(lcAnalytics) << "sent" << count << "events";
        break;
    }
    case Outcome::Split:
        // E.g. 30 events refused with 413 lead to batches of 15, sent at once; the smaller limit
        // holds until a success.
        m_batchLimit = std::max(1, count / 2);
        m_flushRequested = true;
        qCInfo(lcAnalytics) << "batch too large; sending" << m_batchLimit << "events at a time";
        break;
    case Outcome::Refused: {
        // Drop only the events the intake names, and send the rest again; without names the
        // whole batch is refused.
        QList<int> rejected = status == 400 ? rejectedEvents(reply->readAll(), count) : QList<int> {};
        if (rejected.isEmpty()) {
            for (int i = 0; i < count; ++i) {
                rejected.append(i);
            }
        } else {
            // Once the named events are dropped, the rest of the batch goes out again right away.
            m_flushRequested = true;
        }
        QMutexLocker lock(&m_lock);
        // The indexes refer to the batch as sent, but its first `dropped` events are already gone,
        // so index i now sits at i - dropped and indexes below dropped are skipped; working from
        // the back keeps the remaining positions valid.
        for (auto it = rejected.crbegin(); it != rejected.crend(); ++it) {
            if (*it >= dropped) {
                m_queue.removeAt(*it - dropped);
            }
        }
        lock.unlock();
        qCWarning(lcAnalytics) << "intake refused" << rejected.size() << "of" << count << "events with status"
                               << status;
        break;
    }
    case Outcome::Retry:
        retryLater(status);
        // The next attempt is left to the retry timer; scheduleSending() would return at once
        // while that timer is active.
        return;
    }
    // After Sent, Split or Refused, the next batch goes out at once if a flush is pending or
    // enough events remain.
    scheduleSending();
}

void HttpAnalyticsClient::retryLater(int status)
{
    // The batch stays at the front of the queue, so order holds across retries.
    m_flushRequested = true;
    // The batch is resent when the timer fires, whatever its size. Each failure doubles the
    // backoff up to the cap; with the defaults that is 1000, 2000, 4000 and so on to 32000, then
    // 60000 ms.
    m_backoff = m_backoff.count() == 0 ? m_options.initialBackoff : std::min(m_backoff * 2, m_options.maxBackoff);
    qCInfo(lcAnalytics) << "delivery failed with status" << status << "; retrying in" << m_backoff.count() << "ms";
    m_retryTimer->start(m_backoff);
}

void HttpAnalyticsClient::persist()
{
    if (!isEnabled()) {
        return;
    }
    QJsonArray events;
    qint64 sessionId;
    qint64 lastEventTime;
    {
        QMutexLocker lock(&m_lock);
        // A snapshot is taken under the lock; settings and file I/O run after it is released, so
        // track() on other threads is not held up.
        for (const QJsonObject &event : std::as_const(m_queue)) {
            events.append(event);
        }
        sessionId = m_sessionId;
        lastEventTime = m_lastEventTime;
    }
    if (QSettings *settings = m_options.settings) {
        // Stored so the next start continues this session if it comes within
        // minTimeBetweenSessionsMs.
        settings->setValue(sessionIdKey, sessionId);
        settings->setValue(lastEventTimeKey, lastEventTime);
        settings->sync();
    }
    if (m_options.queueFile.isEmpty()) {
        return;
    }
    if (events.isEmpty()) {
        // An empty queue removes any older file, so its events are not reloaded and sent twice.
        QFile::remove(m_options.queueFile);
        return;
    }
    QDir().mkpath(QFileInfo(m_options.queueFile).absolutePath());
    // QSaveFile replaces the queue file only on commit, so a failed write leaves the previous file
    // whole.
    QSaveFile file(m_options.queueFile);
    const QJsonObject document { { u"version"_qs, queueFileVersion }, { u"events"_qs, events } };
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(document).toJson(QJsonDocument::Compact)) < 0
        || !file.commit()) {
        qCWarning(lcAnalytics) << "could not keep" << events.size() << "unsent events:" << file.errorString();
        return;
    }
    qCDebug(lcAnalytics) << "kept" << events.size() << "unsent events";
}

void HttpAnalyticsClient::loadQueue()
{
    if (m_options.queueFile.isEmpty()) {
        return;
    }
    QFile file(m_options.queueFile);
    // A missing file means nothing was left unsent.
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // An unreadable file is ignored, not removed; the next successful persist() overwrites or
    // removes it.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(lcAnalytics) << "ignoring an unreadable queue file";
        return;
    }
    int skipped = 0;
    QMutexLocker lock(&m_lock);
    // The version field is not checked; a missing or non-array events value gives an empty loop.
    for (const QJsonValue &value : document.object().value(u"events"_qs).toArray()) {
        const QJsonObject event = value.toObject();
        // Stored events need both event_type and insert_id; any others are counted as skipped.
        if (event.value(u"event_type"_qs).toString().isEmpty() || event.value(u"insert_id"_qs).toString().isEmpty()) {
            ++skipped;
            continue;
        }
        m_queue.append(event);
    }
    // Trimmed to maxQueuedEvents before the lifecycle events are queued.
    capQueueLocked();
    qCDebug(lcAnalytics) << "reloaded" << m_queue.size() << "unsent events, skipped" << skipped;
}

void HttpAnalyticsClient::onApplicationStateChanged(Qt::ApplicationState state)
{
    const bool foreground = state == Qt::ApplicationActive;
    // m_foreground starts as true, so the first active state adds nothing to the opening event
    // already queued; inactive, hidden and suspended all count as background.
    if (foreground == m_foreground) {
        return;
    }
    m_foreground = foreground;
    if (foreground) {
        track(applicationOpenedEvent, { { u"version"_qs, m_options.appVersion }, { u"from_background"_qs, true } });
    } else {
        track(applicationBackgroundedEvent, {});
    }
}
