/*
 * Tracks and drives the download of the lightweight speech model. On construction it looks for the
 * model folder under the documents location; startDownloadIfNeeded runs performDownload, which
 * retries itself after failures until maxAttempts attempts have been made. State changes go
 * through private setters that emit only on a real change, and all but the progress setter also
 * emit statusChanged, from which status derives one value, with Loaded ahead of Downloading ahead
 * of Failed. Progress is simulated by a timer while downloading and set to 1.0 on success.
 * retryDownload resets the attempt count for a fresh round once the automatic ones are spent.
 */
#include "whispermodeldownloadmanager.h"

#include "core/analyticsmanager.h"
#include "dictation/engines/whisperdictationengine.h"
#include "modeldownloadmanager.h"
#include "platform/whisperruntime.h"

#include <QDir>
#include <QStandardPaths>
#include <chrono>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

WhisperModelDownloadManager::WhisperModelDownloadManager(
    WhisperRuntime *runtime, AnalyticsManager *analytics, QObject *parent)
    : QObject(parent)
    , m_runtime(runtime)
    , m_analytics(analytics)
    , m_modelName(ModelDownloadManager::rawValue(ModelDownloadManager::WhisperModel::lightweight))
    , m_modelRepo(ModelDownloadManager::whisperModelRepository())
{
    // 0.002 every 0.1 s: from 0 to 0.95 in about 47.5 s, then the bar stands still.
    m_progressTimer.setInterval(100);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] {
        if (m_downloadProgress < 0.95) {
            setDownloadProgress(m_downloadProgress + 0.002);
        }
    });
    // Runs during construction, so a model already on disk reads as loaded before anyone can be
    // connected to the change signals.
    checkModelStatus();
}

double WhisperModelDownloadManager::downloadProgress() const
{
    return m_downloadProgress;
}

bool WhisperModelDownloadManager::isDownloading() const
{
    return m_isDownloading;
}

bool WhisperModelDownloadManager::isModelLoaded() const
{
    return m_isModelLoaded;
}

QString WhisperModelDownloadManager::downloadError() const
{
    return m_downloadError.value_or(QString());
}

bool WhisperModelDownloadManager::hasDownloadError() const
{
    // Distinguishes no error from an error with an empty message, which downloadError cannot.
    return m_downloadError.has_value();
}

qint64 WhisperModelDownloadManager::attemptCount() const
{
    return m_attemptCount;
}

QString WhisperModelDownloadManager::modelName() const
{
    return m_modelName;
}

QString WhisperModelDownloadManager::modelRepo() const
{
    return m_modelRepo;
}

WhisperModelDownloadManager::Status WhisperModelDownloadManager::status() const
{
    if (m_isModelLoaded) {
        return Status::Loaded;
    }
    if (m_isDownloading) {
        return Status::Downloading;
    }
    if (m_downloadError) {
        return Status::Failed;
    }
    return Status::NotLoaded;
}

QString WhisperModelDownloadManager::statusText() const
{
    switch (status()) {
    case Status::Loaded:
        return u"Loaded"_qs;
    case Status::Downloading:
        return u"Downloading..."_qs;
    case Status::Failed:
        return u"Failed"_qs;
    case Status::NotLoaded:
        break;
    }
    return u"Not Loaded"_qs;
}

bool WhisperModelDownloadManager::canRetry() const
{
    // Opens only once the automatic attempts are spent: after the last failure m_attemptCount
    // equals maxAttempts.
    return !m_isDownloading && !m_isModelLoaded && m_attemptCount >= maxAttempts;
}

void WhisperModelDownloadManager::checkModelStatus()
{
    const QDir folder(WhisperRuntime::modelFolder(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), m_modelRepo, m_modelName));
    // Only complete downloads are ever renamed into this place.
    if (folder.exists() && !folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty()) {
        // Only ever sets true; a missing or empty folder leaves the current state alone.
        setIsModelLoaded(true);
    }
}

void WhisperModelDownloadManager::startDownloadIfNeeded()
{
    // Prevents a second concurrent download and any attempt past the automatic limit.
    if (m_isModelLoaded || m_isDownloading || m_attemptCount >= maxAttempts) {
        return;
    }
    performDownload(); // runs on by itself; nothing cancels it
}

void WhisperModelDownloadManager::retryDownload()
{
    if (m_analytics) {
        m_analytics->trackButtonClick(whisperEngineName + u' ' + retryButtonName);
    }
    // Zeroing the count lets the guard in startDownloadIfNeeded pass again; clearing the error
    // moves status from Failed to NotLoaded.
    setAttemptCount(0);
    setDownloadError(std::nullopt);
    startDownloadIfNeeded();
}

QVariantMap WhisperModelDownloadManager::attemptProperties() const
{
    // retries counts attempts after the first: attempt 3 gives 2, and attempt 0 gives 0 rather
    // than -1.
    return {
        { u"attempt"_qs, m_attemptCount },
        { u"max_attempts"_qs, maxAttempts },
        { u"retries"_qs, std::max<qint64>(m_attemptCount - 1, 0) },
    };
}

void WhisperModelDownloadManager::track(const QString &event, const QVariantMap &properties)
{
    if (m_analytics) {
        m_analytics->track(whisperEngineName + u' ' + event, properties);
    }
}

QCoro::Task<> WhisperModelDownloadManager::performDownload()
{
    QPointer<WhisperModelDownloadManager> self(this);
    // Incremented first, so attemptProperties and the limit check below see this attempt.
    setAttemptCount(m_attemptCount + 1);
    setIsDownloading(true);
    setDownloadProgress(0.0);
    setDownloadError(std::nullopt);
    track(downloadStartedEvent, attemptProperties());
    m_progressTimer.start();

    // Without a runtime the attempt fails with this message and follows the retry path.
    WhisperLoadResult result { nullptr, u"The Whisper runtime is not available"_qs };
    if (m_runtime) {
        WhisperLoadOptions options;
        options.download = true;
        options.verbose = true;
        options.debugLogging = true;
        // The recogniser is dropped: only the model on disk matters here.
        result = co_await m_runtime->downloadAndLoad(m_modelName, m_modelRepo, options);
    }
    // Destroyed while awaiting: the timer and members must not be touched.
    if (!self) {
        co_return;
    }
    m_progressTimer.stop();
    // Success is judged by a pipeline being returned alone.
    if (result.pipeline) {
        setDownloadProgress(1.0);
        setIsDownloading(false);
        setIsModelLoaded(true);
        QVariantMap properties = attemptProperties();
        properties.insert(u"first_attempt_success"_qs, m_attemptCount == 1);
        track(downloadSucceededEvent, properties);
        // Leaves the full bar visible for half a second, then resets it.
        co_await QCoro::sleepFor(500ms);
        if (self) {
            setDownloadProgress(0.0);
        }
        co_return;
    }
    setIsDownloading(false);
    setDownloadProgress(0.0);
    setDownloadError(result.error);
    QVariantMap properties = attemptProperties();
    // At the limit the round ends with the error set, which is what lets canRetry turn true.
    if (m_attemptCount >= maxAttempts) {
        properties.insert(u"will_retry"_qs, false);
        track(downloadFailedEvent, properties);
        co_return;
    }
    properties.insert(u"will_retry"_qs, true);
    track(downloadFailedEvent, properties);
    // A pause before the next attempt. Each attempt increments the count, so the limit check above
    // ends the chain of awaits.
    co_await QCoro::sleepFor(2s);
    if (self) {
        co_await performDownload();
    }
}

void WhisperModelDownloadManager::setDownloadProgress(double progress)
{
    // qFuzzyCompare cannot compare against 0.0, so both sides are shifted by 1.0; steps of 0.002
    // still register as changes.
    if (!qFuzzyCompare(progress + 1.0, m_downloadProgress + 1.0)) {
        m_downloadProgress = progress;
        Q_EMIT downloadProgressChanged();
    }
}

void WhisperModelDownloadManager::setIsDownloading(bool downloading)
{
    if (downloading != m_isDownloading) {
        m_isDownloading = downloading;
        Q_EMIT isDownloadingChanged();
        Q_EMIT statusChanged();
    }
}

void WhisperModelDownloadManager::setIsModelLoaded(bool loaded)
{
    if (loaded != m_isModelLoaded) {
        m_isModelLoaded = loaded;
        Q_EMIT isModelLoadedChanged();
        Q_EMIT statusChanged();
    }
}

void WhisperModelDownloadManager::setDownloadError(const std::optional<QString> &error)
{
    // Optional comparison treats nullopt and an empty message as different, so clearing an empty
    // error still emits.
    if (error != m_downloadError) {
        m_downloadError = error;
        Q_EMIT downloadErrorChanged();
        Q_EMIT statusChanged();
    }
}

void WhisperModelDownloadManager::setAttemptCount(qint64 count)
{
    if (count != m_attemptCount) {
        m_attemptCount = count;
        Q_EMIT attemptCountChanged();
        Q_EMIT statusChanged();
    }
}
