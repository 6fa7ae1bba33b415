/*
 * Chooses, starts and stops a dictation's recognition engine and republishes its texts and errors
 * through its own properties and signals. A start resolves an engine (the owned system one, or a
 * Whisper engine reused or made by the factory), binds its signals and starts it; a failed start
 * or an engine error goes to handleEngineError, which ends the dictation or, once per start, falls
 * back from Whisper to the system engine. Every engine stop runs through stopEngine, whose counter
 * lets stopDictation wait for stops already running.
 */
#include "dictationmanager.h"

#include "core/analyticsmanager.h"
#include "dictation/whispermodeldownloadmanager.h"
#include "whisperdictationengine.h"
#include "whisperpreload.h"

#include <QLoggingCategory>
#include <qcoro/qcorosignal.h>
#include <utility>

Q_LOGGING_CATEGORY(lcDictationManager, "tavlen.dictation")

DictationManager::DictationManager(std::unique_ptr<DictationEngine> appleEngine, WhisperEngineFactory whisperFactory,
    WhisperModelDownloadManager *downloads, AnalyticsManager *analytics, WhisperPreload *preload, QObject *parent)
    : QObject(parent)
    , m_appleEngine(std::move(appleEngine))
    , m_whisperFactory(std::move(whisperFactory))
    , m_downloads(downloads)
    , m_analytics(analytics)
    , m_preload(preload)
{ }

DictationManager::~DictationManager() = default;

bool DictationManager::isRecording() const
{
    return m_isRecording;
}

DictationManager::EngineType DictationManager::currentEngine() const
{
    return m_currentEngine;
}

void DictationManager::setCurrentEngine(const EngineType &engine)
{
    // EngineType offers only operator==, hence the negation; an equal value, such as an Apple
    // value with another model, emits nothing.
    if (!(engine == m_currentEngine)) {
        m_currentEngine = engine;
        Q_EMIT currentEngineChanged();
    }
}

QString DictationManager::partialTranscription() const
{
    return m_partialTranscription;
}

QString DictationManager::finalTranscription() const
{
    return m_finalTranscription;
}

std::optional<DictationError> DictationManager::lastError() const
{
    return m_lastError;
}

QString DictationManager::lastErrorDescription() const
{
    return m_lastError ? m_lastError->errorDescription() : QString();
}

DictationEngine *DictationManager::activeEngine() const
{
    return m_activeEngine.data();
}

DictationEngine *DictationManager::whisperEngine() const
{
    return m_whisperEngine.data();
}

void DictationManager::setWhisperEngine(DictationEngine *engine)
{
    m_whisperEngine = engine;
}

DictationEngine *DictationManager::appleEngine() const
{
    return m_appleEngine.get();
}

bool DictationManager::shouldAutoFallback() const
{
    return m_shouldAutoFallback;
}

bool DictationManager::isWhisperModelLoaded() const
{
    return m_downloads && m_downloads->isModelLoaded();
}

bool DictationManager::isPreloadingWhisperModel() const
{
    return m_preload && m_preload->isRunning();
}

void DictationManager::track(const QString &event)
{
    if (m_analytics) {
        // The event is tagged with the engine chosen at the moment it is sent.
        m_analytics->track(event, { { u"engine_type"_qs, m_currentEngine.analyticsValue() } });
    }
}

QCoro::Task<> DictationManager::startDictation()
{
    // A start while one records or is still starting returns at once with no effect.
    if (m_isRecording || m_isStarting) {
        co_return;
    }
    m_isStarting = true;
    // The manager can be deleted while a co_await suspends; every resumption checks this pointer
    // before touching members.
    QPointer<DictationManager> self(this);
    // Sent before the switch below, so it carries the engine chosen before this start.
    track(dictationStartedEvent);
    // Every start tries Whisper again once its model is on disk, even after a fallback.
    if (m_currentEngine.kind() == EngineType::Kind::appleDictation && isWhisperModelLoaded()) {
        setCurrentEngine(EngineType::whisper(ModelDownloadManager::WhisperModel::lightweight));
    }
    // Resets the once-per-start fallback that handleEngineError sets when it falls back.
    m_hasAttemptedWhisper = false;
    const std::optional<DictationError> error = co_await startWithCurrentEngine();
    if (!self) {
        co_return;
    }
    if (error) {
        co_await handleEngineError(*error);
        if (!self) {
            co_return;
        }
    }
    // Cleared only after any fallback has finished, so a stop arriving meanwhile is noted in
    // m_stopAfterStart instead of running mid-start.
    m_isStarting = false;
    // A stop asked for while the engine was starting would otherwise leave it recording.
    if (std::exchange(m_stopAfterStart, false)) {
        co_await stopDictation();
    }
}

QCoro::Task<std::optional<DictationError>> DictationManager::startWithCurrentEngine()
{
    QPointer<DictationManager> self(this);
    // Example: Whisper chosen but its model still preloading, so this start uses the system
    // engine; startDictation switches back at a later start once the model is loaded.
    if (m_currentEngine.isWhisper() && (!isWhisperModelLoaded() || isPreloadingWhisperModel())) {
        setCurrentEngine(EngineType::appleDictation());
    }
    const auto resolved = co_await resolveEngine(m_currentEngine);
    if (!self) {
        co_return DictationError(DictationError::Code::engineNotReady);
    }
    if (const auto *error = std::get_if<DictationError>(&resolved)) {
        co_return *error;
    }
    // Held as a QPointer because startRecording suspends and the engine may be deleted meanwhile.
    QPointer<DictationEngine> engine = std::get<DictationEngine *>(resolved);
    bindEngineCallbacks(engine);
    const std::optional<DictationError> error = co_await engine->startRecording();
    // Either deletion during the start is reported as engineNotReady, never as a success.
    if (!self || !engine) {
        co_return DictationError(DictationError::Code::engineNotReady);
    }
    if (error) {
        co_return error;
    }
    // State changes only after a successful start; a failed one leaves the earlier texts and error
    // for the caller to handle.
    m_activeEngine = engine;
    setIsRecording(true);
    setPartialTranscription(QString());
    setFinalTranscription(QString());
    setLastError(std::nullopt);
    co_return std::nullopt;
}

QCoro::Task<std::variant<DictationEngine *, DictationError>> DictationManager::resolveEngine(EngineType type)
{
    if (type.kind() == EngineType::Kind::appleDictation) {
        if (!m_appleEngine) {
            co_return DictationError(DictationError::Code::engineNotReady);
        }
        co_return m_appleEngine.get();
    }
    // Every Whisper engine bears this name, so an existing one is reused whatever its model.
    if (m_whisperEngine && m_whisperEngine->engineName() == whisperEngineName) {
        co_return m_whisperEngine.data();
    }
    DictationEngine *engine = m_whisperFactory ? m_whisperFactory(type.model()) : nullptr;
    if (!engine) {
        co_return DictationError(DictationError::Code::engineNotReady);
    }
    // The factory may return an engine that already has a parent; only one without a parent is
    // adopted.
    if (!engine->parent()) {
        engine->setParent(this);
    }
    // The previous Whisper engine is deleted later only if the manager parents it and it is not
    // the active engine; one with another parent is left alone.
    if (m_whisperEngine && m_whisperEngine->parent() == this && m_whisperEngine != m_activeEngine) {
        m_whisperEngine->deleteLater();
    }
    m_whisperEngine = engine;
    co_return engine;
}

void DictationManager::bindEngineCallbacks(DictationEngine *engine)
{
    // Bound again on every start: one connection each, never a doubled report.
    disconnect(engine, nullptr, this, nullptr);
    connect(engine, &DictationEngine::partialText, this, &DictationManager::handlePartialText);
    connect(engine, &DictationEngine::finalText, this, &DictationManager::handleFinalText);
    connect(engine, &DictationEngine::errorOccurred, this, &DictationManager::handleEngineReport);
}

// Engines report on the GUI thread; passed on at once, not posted, so that the owner's session
// still receives the final text an engine delivers during its stop.
void DictationManager::handlePartialText(const QString &text)
{
    setPartialTranscription(text);
    Q_EMIT partialText(text);
}

void DictationManager::handleFinalText(const QString &text)
{
    setFinalTranscription(text);
    setPartialTranscription(QString());
    Q_EMIT finalText(text);
}

void DictationManager::handleEngineReport(const DictationError &error)
{
    // Recorded and passed on at once, inside the engine's report; only the fallback decision is
    // deferred.
    setLastError(error);
    Q_EMIT errorOccurred(error);
    // The fallback stops and starts engines: not inside the engine's own report.
    QMetaObject::invokeMethod(
        this,
        [this, error] {
            // The returned task is not awaited. The queued call has `this` as its context, so Qt
            // drops it if the manager is deleted first.
            handleEngineError(error);
        },
        Qt::QueuedConnection);
}

QCoro::Task<> DictationManager::handleEngineError(DictationError error)
{
    QPointer<DictationManager> self(this);
    setLastError(error);
    // Example: Whisper fails, m_hasAttemptedWhisper is false, so it falls back; if the system
    // engine then fails, the kind is appleDictation and the dictation ends.
    if (m_currentEngine.kind() == EngineType::Kind::appleDictation || m_hasAttemptedWhisper || !m_shouldAutoFallback) {
        // The dictation ends here: stop the engine too, so the microphone is never left live.
        QPointer<DictationEngine> engine = m_activeEngine;
        if (engine && engine->isRecording()) {
            co_await stopEngine(engine);
            if (!self) {
                co_return;
            }
        }
        setIsRecording(false);
        co_return;
    }
    // Set before any await, so another Whisper error arriving during the fallback ends the
    // dictation instead of falling back twice.
    m_hasAttemptedWhisper = true;
    if (QPointer<DictationEngine> engine = m_activeEngine) {
        co_await stopEngine(engine);
        if (!self) {
            co_return;
        }
    }
    setCurrentEngine(EngineType::appleDictation());
    const std::optional<DictationError> fallbackError = co_await startWithCurrentEngine();
    if (!self) {
        co_return;
    }
    // On success startWithCurrentEngine has already set recording and cleared the error.
    if (fallbackError) {
        setLastError(fallbackError);
        setIsRecording(false);
    }
}

QCoro::Task<> DictationManager::stopDictation()
{
    QPointer<DictationManager> self(this);
    // An engine error may be stopping the engine already; the stop is over only once the text
    // it hands over has been passed on, however the stop began.
    while (m_engineStops > 0) {
        // A loop, not a single wait: another engine stop may begin while this one finishes.
        co_await qCoro(this, &DictationManager::engineStopFinished);
        if (!self) {
            co_return;
        }
    }
    if (!m_isRecording) {
        // A start still under way leaves the stop noted for startDictation to run once the start
        // settles; with no start running this does nothing.
        m_stopAfterStart = m_isStarting;
        co_return;
    }
    if (QPointer<DictationEngine> engine = m_activeEngine) {
        co_await stopEngine(engine);
        if (!self) {
            co_return;
        }
    }
    setIsRecording(false);
    // The stopped event goes out only for a stop that found a recording.
    track(dictationStoppedEvent);
}

void DictationManager::finishStopsBy(QDeadlineTimer deadline)
{
    // Both engines are told, active or not, since either may have a stop running; a missing
    // Whisper engine is skipped.
    for (DictationEngine *engine : { m_appleEngine.get(), m_whisperEngine.data() }) {
        if (engine) {
            engine->finishStopsBy(deadline);
        }
    }
}

QCoro::Task<> DictationManager::stopEngine(QPointer<DictationEngine> engine)
{
    QPointer<DictationManager> self(this);
    // Counted before the await and uncounted after, so stopDictation sees this stop while it runs;
    // a null engine still counts and still emits engineStopFinished, so waiters resume.
    ++m_engineStops;
    if (engine) {
        co_await engine->stopRecording();
    }
    if (!self) {
        co_return;
    }
    --m_engineStops;
    Q_EMIT engineStopFinished();
}

void DictationManager::setIsRecording(bool recording)
{
    // These setters emit their change signal only when the value really changes, so repeating a
    // value stays silent.
    if (recording != m_isRecording) {
        m_isRecording = recording;
        Q_EMIT isRecordingChanged();
    }
}

void DictationManager::setPartialTranscription(const QString &text)
{
    if (text != m_partialTranscription) {
        m_partialTranscription = text;
        Q_EMIT partialTranscriptionChanged();
    }
}

void DictationManager::setFinalTranscription(const QString &text)
{
    if (text != m_finalTranscription) {
        m_finalTranscription = text;
        Q_EMIT finalTranscriptionChanged();
    }
}

void DictationManager::setLastError(const std::optional<DictationError> &error)
{
    // Optional equality compares presence, then DictationError's defaulted equality of code and
    // payload.
    if (error != m_lastError) {
        m_lastError = error;
        Q_EMIT lastErrorChanged();
    }
}
