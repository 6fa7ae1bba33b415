#pragma once

#include "core/sharedinstance.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class AnalyticsManager;
class WhisperRuntime;

// Makes sure the default Whisper model is on disk and publishes that work for the interface.
// The progress is simulated; it does not measure received bytes. Runs on the GUI thread.
class WhisperModelDownloadManager : public QObject, public SharedInstance<WhisperModelDownloadManager>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY downloadProgressChanged FINAL)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY isDownloadingChanged FINAL)
    Q_PROPERTY(bool isModelLoaded READ isModelLoaded NOTIFY isModelLoadedChanged FINAL)
    Q_PROPERTY(QString downloadError READ downloadError NOTIFY downloadErrorChanged FINAL)
    Q_PROPERTY(bool hasDownloadError READ hasDownloadError NOTIFY downloadErrorChanged FINAL)
    Q_PROPERTY(qint64 attemptCount READ attemptCount NOTIFY attemptCountChanged FINAL)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged FINAL)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged FINAL)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY statusChanged FINAL)

public:
    // Where the model stands; the view picks the colour of statusText from it.
    enum class Status {
        NotLoaded,
        Downloading,
        Loaded,
        Failed,
    };
    Q_ENUM(Status)

    static constexpr int maxAttempts = 3;
    static inline const QString downloadStartedEvent = u"Download Started"_qs;
    static inline const QString downloadSucceededEvent = u"Download Succeeded"_qs;
    static inline const QString downloadFailedEvent = u"Download Failed"_qs;
    static inline const QString retryButtonName = u"Retry Download"_qs;

    // `runtime` and `analytics` must outlive the manager. Looks at the disk at once.
    WhisperModelDownloadManager(WhisperRuntime *runtime, AnalyticsManager *analytics, QObject *parent = nullptr);

    double downloadProgress() const;
    bool isDownloading() const;
    bool isModelLoaded() const;
    QString downloadError() const; // empty: none
    bool hasDownloadError() const;
    qint64 attemptCount() const;
    QString modelName() const;
    QString modelRepo() const;

    Status status() const;
    QString statusText() const;
    bool canRetry() const;

    Q_INVOKABLE void startDownloadIfNeeded();
    Q_INVOKABLE void retryDownload();
    void checkModelStatus();
    // One attempt and its automatic retries; never fails.
    QCoro::Task<> performDownload();

Q_SIGNALS:
    void downloadProgressChanged();
    void isDownloadingChanged();
    void isModelLoadedChanged();
    void downloadErrorChanged();
    void attemptCountChanged();
    void statusChanged();

private:
    void setDownloadProgress(double progress);
    void setIsDownloading(bool downloading);
    void setIsModelLoaded(bool loaded);
    void setDownloadError(const std::optional<QString> &error);
    void setAttemptCount(qint64 count);
    QVariantMap attemptProperties() const;
    void track(const QString &event, const QVariantMap &properties);

    QPointer<WhisperRuntime> m_runtime;
    QPointer<AnalyticsManager> m_analytics;
    double m_downloadProgress = 0.0;
    bool m_isDownloading = false;
    bool m_isModelLoaded = false;
    std::optional<QString> m_downloadError;
    qint64 m_attemptCount = 0;
    QString m_modelName;
    QString m_modelRepo;
    QTimer m_progressTimer;
};
