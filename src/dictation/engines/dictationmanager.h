#pragma once

#include "core/sharedinstance.h"
#include "dictationengine.h"
#include "dictationenginetype.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <variant>

class AnalyticsManager;
class WhisperModelDownloadManager;
class WhisperPreload;

// Decides which recognition engine a dictation uses, starts and stops it, republishes its texts
// and errors, and falls back once per start from a failing Whisper engine to the system engine.
// Runs on the GUI thread; its coroutines interleave only where they await.
class DictationManager : public QObject, public SharedInstance<DictationManager>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged FINAL)
    Q_PROPERTY(
        DictationEngineType currentEngine READ currentEngine WRITE setCurrentEngine NOTIFY currentEngineChanged FINAL)
    Q_PROPERTY(QString partialTranscription READ partialTranscription NOTIFY partialTranscriptionChanged FINAL)
    Q_PROPERTY(QString finalTranscription READ finalTranscription NOTIFY finalTranscriptionChanged FINAL)
    Q_PROPERTY(QString lastErrorDescription READ lastErrorDescription NOTIFY lastErrorChanged FINAL)

public:
    using EngineType = DictationEngineType;
    // Makes a Whisper engine for a model; the manager becomes its parent.
    using WhisperEngineFactory = std::function<DictationEngine *(ModelDownloadManager::WhisperModel)>;

    static inline const QString dictationStartedEvent = u"Dictation Started"_qs;
    static inline const QString dictationStoppedEvent = u"Dictation Stopped"_qs;

    // `downloads`, `analytics` and `preload` must outlive the manager; it owns `appleEngine`.
    DictationManager(std::unique_ptr<DictationEngine> appleEngine, WhisperEngineFactory whisperFactory,
        WhisperModelDownloadManager *downloads, AnalyticsManager *analytics, WhisperPreload *preload,
        QObject *parent = nullptr);
    ~DictationManager() override;

    bool isRecording() const;
    EngineType currentEngine() const;
    void setCurrentEngine(const EngineType &engine);
    QString partialTranscription() const;
    QString finalTranscription() const;
    std::optional<DictationError> lastError() const;
    QString lastErrorDescription() const;

    DictationEngine *activeEngine() const;
    DictationEngine *whisperEngine() const;
    // The engine start-up made in advance; it must outlive the manager or be its child.
    void setWhisperEngine(DictationEngine *engine);
    DictationEngine *appleEngine() const;
    bool shouldAutoFallback() const;

    // Never fail to the caller: the outcome is in isRecording and lastError.
    QCoro::Task<> startDictation();
    QCoro::Task<> stopDictation();
    // Quitting: every engine's stop hands over its last text by `deadline` at the latest.
    void finishStopsBy(QDeadlineTimer deadline);
    QCoro::Task<std::optional<DictationError>> startWithCurrentEngine();
    // The engine for a type, or engineNotReady.
    QCoro::Task<std::variant<DictationEngine *, DictationError>> resolveEngine(EngineType type);
    void bindEngineCallbacks(DictationEngine *engine);
    QCoro::Task<> handleEngineError(DictationError error);

Q_SIGNALS:
    void isRecordingChanged();
    void currentEngineChanged();
    void partialTranscriptionChanged();
    void finalTranscriptionChanged();
    void lastErrorChanged();
    // The running engine's reports, passed on to the owner as they arrive: a final text
    // delivered during the engine's stop reaches the owner before stopDictation returns.
    void partialText(const QString &text);
    void finalText(const QString &text);
    void errorOccurred(const DictationError &error);
    // An engine's stop has returned (its final text has been passed on).
    void engineStopFinished();

private:
    // Every stop of an engine goes through here, so a stop asked for meanwhile can wait for it.
    QCoro::Task<> stopEngine(QPointer<DictationEngine> engine);
    void handlePartialText(const QString &text);
    void handleFinalText(const QString &text);
    void handleEngineReport(const DictationError &error);
    void setIsRecording(bool recording);
    void setPartialTranscription(const QString &text);
    void setFinalTranscription(const QString &text);
    void setLastError(const std::optional<DictationError> &error);
    bool isWhisperModelLoaded() const;
    bool isPreloadingWhisperModel() const;
    void track(const QString &event);

    bool m_isRecording = false;
    EngineType m_currentEngine = EngineType::whisper(ModelDownloadManager::WhisperModel::lightweight);
    QString m_partialTranscription;
    QString m_finalTranscription;
    std::optional<DictationError> m_lastError;
    QPointer<DictationEngine> m_activeEngine;
    QPointer<DictationEngine> m_whisperEngine;
    std::unique_ptr<DictationEngine> m_appleEngine;
    WhisperEngineFactory m_whisperFactory;
    QPointer<WhisperModelDownloadManager> m_downloads;
    QPointer<AnalyticsManager> m_analytics;
    QPointer<WhisperPreload> m_preload;
    bool m_shouldAutoFallback = true;
    bool m_hasAttemptedWhisper = false;
    // A start runs until its engine has started or failed; a second start meanwhile would
    // start the same engine again and leave a capture running.
    bool m_isStarting = false;
    bool m_stopAfterStart = false;
    // Engine stops not yet returned: an error's stop can overlap the owner's stop, and the
    // final text it hands over belongs to the dictation the owner is stopping.
    int m_engineStops = 0;
};
