/*
 * Runs a dictation session from the shortcut to the inserted text. A session starts only when a
 * text field is focused. It uses DictationManager when a model is loaded and not preloading, and
 * the owned AppleDictationEngine otherwise, while context detection and a token prefetch run
 * alongside. Stopping moves the session out of m_current and into processing: dictionary
 * replacements, optional enhancement and fallbacks all end in insertAndRecord. Each session is a
 * shared object whose flags (starting, stopRequested, ended) let late callbacks be ignored.
 * m_current holds at most one session, and m_processing counts those still finishing.
 */
#include "audiomanager.h"

#include "accessibilitymanager.h"
#include "appledictationengine.h"
#include "core/analyticsmanager.h"
#include "core/keyboardshortcut.h"
#include "core/settingsmanager.h"
#include "dictationmanager.h"
#include "overlaymanager.h"
#include "platform/audioinputservice.h"
#include "platform/globalshortcutservice.h"
#include "platform/identityservice.h"
#include "platform/speechrecognizer.h"
#include "stats/statsmanager.h"
#include "text/appcontextdetector.h"
#include "text/dictionarymanager.h"
#include "text/textprocessor.h"
#include "whispermodeldownloadmanager.h"
#include "whisperpreload.h"

#include <QJSEngine>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {
Q_LOGGING_CATEGORY(lcSession, "tavlen.dictation")
} // namespace

AudioManager::AudioManager(AudioInputService *audio, SpeechRecognizer *recognizer, GlobalShortcutService *shortcuts,
    FrontmostApplicationService *frontmost, IdentityService *identity, QObject *parent)
    : QObject(parent)
    , m_audio(audio)
    , m_recognizer(recognizer)
    , m_shortcuts(shortcuts)
    , m_frontmost(frontmost)
    , m_identity(identity)
    , m_directEngine(std::make_unique<AppleDictationEngine>(recognizer, audio))
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    // Seeds the reference time so the first auto-stop tick has something to compare against.
    m_lastTranscriptionTime = now();
    m_silenceTimer.setInterval(autoStopTickMs);
    connect(&m_silenceTimer, &QTimer::timeout, this, &AudioManager::autoStopTick);
    // The result arrives asynchronously; until then recording is refused because m_isAuthorized is
    // false.
    checkAuthorizationStatus();
    setupKeyboardShortcut();
}

AudioManager::~AudioManager()
{
    releaseShared(this);
}

bool AudioManager::isRecording() const
{
    return m_isRecording;
}

QString AudioManager::transcribedText() const
{
    return m_transcribedText;
}

bool AudioManager::isAuthorized() const
{
    return m_isAuthorized;
}

bool AudioManager::microphoneAuthorized() const
{
    return m_microphoneAuthorized;
}

bool AudioManager::speechAuthorized() const
{
    return m_speechAuthorized;
}

bool AudioManager::hasInitializedAuthorizationStatus() const
{
    return m_hasInitializedAuthorizationStatus;
}

void AudioManager::setOverlayManager(OverlayManager *overlay)
{
    m_overlayManager = overlay;
}

void AudioManager::setTextProcessor(TextProcessor *processor)
{
    m_textProcessor = processor;
}

void AudioManager::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void AudioManager::setEnhancer(Enhancer enhancer)
{
    m_enhancer = std::move(enhancer);
}

QDateTime AudioManager::now() const
{
    return m_clock();
}

bool AudioManager::hasActiveSession() const
{
    return m_current != nullptr;
}

int AudioManager::processingCount() const
{
    return m_processing;
}

QString AudioManager::detectedAppContext() const
{
    return m_detectedAppContext;
}

bool AudioManager::isAutoStopTimerActive() const
{
    return m_silenceTimer.isActive();
}

// --- permissions ---

void AudioManager::checkAuthorizationStatus()
{
    refreshAuthorizationStatus();
}

QCoro::Task<> AudioManager::refreshAuthorizationStatus()
{
    QPointer<AudioManager> self(this);
    // The microphone counts as authorised when an input device exists.
    const bool microphone = m_audio && m_audio->hasInputDevice();
    // The recogniser "authorises" by loading its model, off the GUI thread.
    const bool speech = m_recognizer && co_await m_recognizer->authorize();
    if (!self) {
        co_return;
    }
    publishAuthorization(microphone, speech);
}

void AudioManager::publishAuthorization(bool microphone, bool speech)
{
    if (m_speechAuthorized != speech) {
        m_speechAuthorized = speech;
        Q_EMIT speechAuthorizedChanged();
    }
    if (m_microphoneAuthorized != microphone) {
        m_microphoneAuthorized = microphone;
        Q_EMIT microphoneAuthorizedChanged();
    }
    // Overall authorisation needs both the speech and the microphone answers.
    if (m_isAuthorized != (speech && microphone)) {
        m_isAuthorized = speech && microphone;
        Q_EMIT isAuthorizedChanged();
    }
    if (!m_hasInitializedAuthorizationStatus) {
        m_hasInitializedAuthorizationStatus = true;
        Q_EMIT hasInitializedAuthorizationStatusChanged();
    }
}

void AudioManager::requestPermissions()
{
    // The QPointer is a parameter so it lives in the coroutine frame and shows whether the manager
    // survived the load.
    [](QPointer<AudioManager> self) -> QCoro::Task<> {
        const bool speech = self->m_recognizer && co_await self->m_recognizer->authorize();
        if (!self) {
            co_return;
        }
        // Loading the model is the only answer here: it either loads or it is refused.
        self->track(speechPermissionEvent, {{u"status"_qs, speech ? u"authorized"_qs : u"denied"_qs}});
        co_await self->refreshAuthorizationStatus();
    }(this);
}

void AudioManager::track(const QString &event, const QVariantMap &properties)
{
    // Without an analytics manager, events are dropped.
    if (auto *analytics = AnalyticsManager::shared()) {
        analytics->track(event, properties);
    }
}

// --- shortcut ---

void AudioManager::setupKeyboardShortcut()
{
    if (!m_shortcuts) {
        return;
    }
    const auto &name = startVoiceRecording();
    // The default binding is registered only when none exists, so a binding the user changed is
    // kept.
    if (!m_shortcuts->isRegistered(name.name)) {
        m_shortcuts->registerShortcut(name.name, name.defaultShortcut);
    }
    // `this` as context: the connection ends with the controller.
    m_shortcuts->onKeyDown(name.name, this, [this] { handleShortcutKeyDown(); });
    m_shortcuts->onKeyUp(name.name, this, [this] { handleShortcutKeyUp(); });
}

// Key down stops a running session except in hold-to-speak mode, where key up stops it. Otherwise
// key down starts a session. Without settings the mode is manualStop, so each press toggles.
void AudioManager::handleShortcutKeyDown()
{
    auto *settings = SettingsManager::shared();
    const auto mode = settings ? settings->recordingMode() : RecordingMode::manualStop;
    if (hasActiveSession()) {
        if (mode != RecordingMode::holdToSpeak) {
            stopRecording();
        }
        return;
    }
    startRecording();
    // Checked because startRecording may have refused, for example with no focused field, and then
    // there is nothing to time.
    if (mode == RecordingMode::pressOnceWithTimeout && hasActiveSession()) {
        startAutoStopTimer();
    }
}

void AudioManager::handleShortcutKeyUp()
{
    auto *settings = SettingsManager::shared();
    const auto mode = settings ? settings->recordingMode() : RecordingMode::manualStop;
    if (mode == RecordingMode::holdToSpeak && hasActiveSession()) {
        stopRecording();
    }
}

// --- auto-stop ---

void AudioManager::startAutoStopTimer()
{
    m_silenceTimer.stop();
    m_lastTranscriptionTime = now();
    m_silenceTimer.start();
}

void AudioManager::stopAutoStopTimer()
{
    m_silenceTimer.stop();
}

void AudioManager::autoStopTick()
{
    auto *settings = SettingsManager::shared();
    // The default is 3.0 s without settings. With the last text 3200 ms ago, elapsed is 3.2 and
    // the recording stops. A session still starting has m_isRecording false and is not stopped.
    const double timeout = settings ? settings->autoStopTimeout() : 3.0;
    const double elapsed = m_lastTranscriptionTime.msecsTo(now()) / 1000.0;
    if (elapsed >= timeout && m_isRecording) {
        stopRecording();
        stopAutoStopTimer();
    }
}

// --- start ---

bool AudioManager::shouldUseWhisper() const
{
    auto *downloads = WhisperModelDownloadManager::shared();
    return downloads && downloads->isModelLoaded() && !isPreloadingWhisperModel();
}

void AudioManager::startRecording()
{
    // One session at a time; without authorisation the call does nothing.
    if (!m_isAuthorized || m_current) {
        return;
    }
    auto session = std::make_shared<DictationSession>();
    session->id = m_nextSessionId++;
    // Captured now so the text goes to the application that was frontmost at the start, even if
    // the focus moves later.
    session->target = m_frontmost ? m_frontmost->frontmostApplication() : std::nullopt;
    session->context = m_detectedAppContext;
    auto *accessibility = AccessibilityManager::shared();
    if (!accessibility || !accessibility->isTextInputFocused()) {
        if (m_overlayManager) {
            m_overlayManager->showWarning(noTextFieldAtStartMessage);
        }
        return;
    }
    // Set before the engine starts, so a stop during the start finds the session and, while
    // `starting` holds, only records stopRequested.
    m_current = session;
    session->onEnginePath = shouldUseWhisper();
    // The start coroutines are not awaited; they report through sessionStarted or
    // sessionFailedToStart.
    if (session->onEnginePath) {
        startWhisperDictation(session);
    } else {
        startSpeechRecognition(session);
    }
    prefetchToken();
    // The session first carries the previous detection from above and is updated when this one
    // finishes.
    detectContext(session);
}

void AudioManager::prefetchToken()
{
    if (!m_textProcessor || !m_identity) {
        return;
    }
    const IdentityUser user = m_identity->currentUser();
    if (user.isValid()) {
        m_textProcessor->prefetchIDToken(user);
    }
}

void AudioManager::detectContext(SessionPtr session)
{
    auto *detector = AppContextDetector::shared();
    if (!detector) {
        return;
    }
    [](QPointer<AudioManager> self, AppContextDetector *detector, SessionPtr session) -> QCoro::Task<> {
        // It may wait up to about 2 s for a browser's address: never on the GUI thread.
        const QString context
            = co_await QtConcurrent::run(QThreadPool::globalInstance(), [detector] { return detector->detectContext(); });
        if (!self) {
            co_return;
        }
        // Stored for the next session too. A value that arrives after enhancement has read the
        // context no longer affects this session.
        self->m_detectedAppContext = context;
        session->context = context;
    }(this, detector, session);
}

QCoro::Task<> AudioManager::startWhisperDictation(SessionPtr session)
{
    QPointer<AudioManager> self(this);
    if (!m_dictationManager) {
        m_dictationManager = DictationManager::shared();
    }
    if (m_dictationManager) {
        // Replaced at each start, so callbacks bound to an earlier session are dropped. The
        // `ended` flag blocks text that arrives after the stop.
        m_dictationManager->onPartialText = [self, session](const QString &text) {
            if (self && !session->ended) {
                self->setTranscribedText(text);
            }
        };
        m_dictationManager->onFinalText = [self, session](const QString &text) {
            if (self && !session->ended) {
                session->text = text;
                self->setTranscribedText(text);
            }
        };
        // Errors on this path are ignored.
        m_dictationManager->onError = [](const DictationError &) {};
        co_await m_dictationManager->startDictation();
        if (!self) {
            co_return;
        }
    }
    // Runs even without a DictationManager, so such a session still records and stops normally.
    sessionStarted(session);
}

QCoro::Task<> AudioManager::startSpeechRecognition(SessionPtr session)
{
    QPointer<AudioManager> self(this);
    if (m_overlayManager) {
        m_overlayManager->showListening();
    }
    // The session keeps the trimmed text in every case. Only the current session updates the
    // published text and resets the silence clock.
    const auto onText = [self, session](const QString &result) {
        if (!self || session->ended) {
            return;
        }
        const QString text = result.trimmed();
        session->text = text;
        if (self->m_current == session) {
            self->setTranscribedText(text);
            self->m_lastTranscriptionTime = self->now();
        }
    };
    // Partial and final results share one handler: each replaces the session text.
    m_directEngine->setOnPartialText(onText);
    m_directEngine->setOnFinalText(onText);
    const auto error = co_await m_directEngine->startRecording();
    if (!self) {
        co_return;
    }
    if (error) {
        // The session ends here without ever counting as recording.
        sessionFailedToStart(session, error->errorDescription());
        co_return;
    }
    sessionStarted(session);
}

void AudioManager::sessionStarted(const SessionPtr &session)
{
    // Clearing `starting` lets stopRecording act; a stop asked for during the start runs right
    // after.
    session->starting = false;
    setIsRecording(true);
    if (m_overlayManager && session->onEnginePath) {
        m_overlayManager->showListening();
    }
    if (session->stopRequested) {
        stopRecording();
    }
}

void AudioManager::sessionFailedToStart(const SessionPtr &session, const QString &message)
{
    qCWarning(lcSession) << "the capture did not start";
    // Marks the session ended so its late callbacks are ignored.
    session->ended = true;
    if (m_current == session) {
        m_current.reset();
    }
    stopAutoStopTimer();
    if (m_overlayManager) {
        m_overlayManager->showWarning(message);
    }
}

// --- stop ---

void AudioManager::stopRecording()
{
    const SessionPtr session = m_current;
    if (!session) {
        return;
    }
    // A stop during the start is deferred until sessionStarted.
    if (session->starting) {
        session->stopRequested = true;
        return;
    }
    // m_current is freed at once so a new session can start while this one is processed; the count
    // falls again in runProcessing.
    m_current.reset();
    ++m_processing;
    if (session->onEnginePath) {
        stopWhisperDictation(session);
    } else {
        stopSpeechRecognition(session);
    }
}

QCoro::Task<> AudioManager::stopWhisperDictation(SessionPtr session)
{
    QPointer<AudioManager> self(this);
    if (m_dictationManager) {
        co_await m_dictationManager->stopDictation();
        if (!self) {
            co_return;
        }
    }
    // Set only after stopDictation, so a final text delivered during the stop still reaches the
    // session.
    session->ended = true;
    setIsRecording(false);
    if (m_overlayManager) {
        m_overlayManager->showProcessing();
    }
    stopAutoStopTimer();
    co_await runProcessing(session);
}

QCoro::Task<> AudioManager::stopSpeechRecognition(SessionPtr session)
{
    QPointer<AudioManager> self(this);
    if (m_overlayManager) {
        m_overlayManager->showProcessing();
    }
    // The recording flag drops at once. `ended` is set only after the engine stops, because the
    // engine hands over its last text during the stop and onText must still accept it.
    setIsRecording(false);
    stopAutoStopTimer();
    // Keeps the words spoken just before the stop: the engine hands over its last result.
    co_await m_directEngine->stopRecording();
    session->ended = true;
    if (!self) {
        co_return;
    }
    co_await runProcessing(session);
}

QCoro::Task<> AudioManager::runProcessing(SessionPtr session)
{
    QPointer<AudioManager> self(this);
    co_await processTranscription(session);
    if (!self) {
        co_return;
    }
    // The count falls and sessionFinished fires only while the manager exists.
    --m_processing;
    Q_EMIT sessionFinished(session->id);
}

// --- finishing ---

QCoro::Task<> AudioManager::processTranscription(SessionPtr session)
{
    QPointer<AudioManager> self(this);
    // An empty transcription inserts nothing and records no stats.
    if (session->text.isEmpty()) {
        hideOverlay();
        co_return;
    }
    if (auto *dictionary = DictionaryManager::shared()) {
        // Replacements come before the offline check, so they apply on every path.
        session->text = dictionary->applyReplacements(session->text);
    }
    auto *settings = SettingsManager::shared();
    if (settings && settings->isOfflineModeEnabled()) {
        co_await finishWithRawText(session);
        co_return;
    }
    // Without an enhancer or a processor, the session ends with the overlay hidden and nothing
    // inserted.
    if (!m_textProcessor && !m_enhancer) {
        hideOverlay();
        co_return;
    }
    // Counted after the replacements but before enhancement; the enhanced path records this count.
    const qint64 words = wordCount(session->text);
    std::optional<QString> rewritten;
    std::optional<AIProcessingError> aiError;
    try {
        // Not a conditional expression: GCC 12 evaluates both co_await operands.
        if (m_enhancer) {
            rewritten = co_await m_enhancer(session->text, session->context);
        } else {
            rewritten = co_await m_textProcessor->enhance(session->text, session->context);
        }
    } catch (const AIProcessingError &error) {
        aiError = error;
    } catch (...) {
        qCWarning(lcSession) << "enhancement failed with an unexpected error";
    }
    if (!self) {
        co_return;
    }
    if (aiError) {
        co_await handleAIProcessingError(session, *aiError);
    } else if (!rewritten) {
        co_await finishWithFallback(session, true, somethingWentWrongMessage);
    } else if (rewritten->trimmed().isEmpty()) {
        // An empty rewrite would insert only a space and lose what was dictated.
        co_await handleAIProcessingError(session, AIProcessingError(AIProcessingError::Code::invalidResponse));
    } else {
        co_await finishWithEnhancedText(session, *rewritten, words);
    }
}

QCoro::Task<> AudioManager::insertAndRecord(SessionPtr session, QString inserted, QString published, qint64 words)
{
    QPointer<AudioManager> self(this);
    if (auto *accessibility = AccessibilityManager::shared()) {
        // A trailing space keeps the next dictation from running into this one, so "Hello" is
        // inserted as "Hello ". The insertion outcome is not checked.
        co_await accessibility->insertText(inserted + u' ', session->target);
        if (!self) {
            co_return;
        }
    }
    // The published text carries no trailing space.
    setTranscribedText(published);
    if (m_overlayManager) {
        m_overlayManager->hide();
    }
    if (auto *stats = StatsManager::shared()) {
        // Stats are recorded even when the text only reached the clipboard.
        stats->recordEnhancement(words, estimatedTimeSaved(words));
    }
}

QCoro::Task<> AudioManager::finishWithRawText(SessionPtr session)
{
    co_await insertAndRecord(session, session->text, session->text, wordCount(session->text));
}

QCoro::Task<> AudioManager::finishWithEnhancedText(SessionPtr session, QString text, qint64 words)
{
    co_await insertAndRecord(session, text, text, words);
}

QCoro::Task<> AudioManager::finishWithFallback(SessionPtr session, bool showMessage, std::optional<QString> message)
{
    QPointer<AudioManager> self(this);
    co_await insertAndRecord(session, session->text, session->text, wordCount(session->text));
    if (self && showMessage && message) {
        // The delay lets the warning appear after insertAndRecord has hidden the overlay; `this`
        // as context drops it if the manager goes.
        QTimer::singleShot(fallbackWarningDelayMs, this, [this, text = *message] {
            if (m_overlayManager) {
                m_overlayManager->showWarning(text);
            }
        });
    }
}

QCoro::Task<> AudioManager::handleAIProcessingError(SessionPtr session, AIProcessingError error)
{
    // Every error is tracked before it is handled. A missing target or a required update shows a
    // warning and inserts nothing; any other error inserts the raw text without a message.
    track(aiProcessingErrorEvent, {{u"error_type"_qs, errorType(error.code())}});
    switch (error.code()) {
    case AIProcessingError::Code::noValidTarget:
        showNoTextFieldWarning();
        break;
    case AIProcessingError::Code::forceUpdateRequired:
        showUpdateRequiredWarning();
        break;
    default:
        co_await finishWithFallback(session, false, std::nullopt);
        break;
    }
}

QString AudioManager::errorType(AIProcessingError::Code code)
{
    switch (code) {
    case AIProcessingError::Code::networkTimeout:
        return u"network_timeout"_qs;
    case AIProcessingError::Code::rateLimited:
        return u"rate_limited"_qs;
    case AIProcessingError::Code::invalidResponse:
        return u"invalid_response"_qs;
    case AIProcessingError::Code::noAPIKey:
        return u"no_api_key"_qs;
    case AIProcessingError::Code::serverError:
        return u"server_error"_qs;
    case AIProcessingError::Code::noValidTarget:
        return u"no_valid_target"_qs;
    case AIProcessingError::Code::forceUpdateRequired:
        return u"force_update_required"_qs;
    }
    // Reached only for a value outside the listed enumerators.
    return u"server_error"_qs;
}

void AudioManager::showNoTextFieldWarning()
{
    if (m_overlayManager) {
        m_overlayManager->showWarning(noTextFieldMessage);
    }
}

void AudioManager::showUpdateRequiredWarning()
{
    if (m_overlayManager) {
        m_overlayManager->showWarning(updateRequiredMessage);
    }
}

void AudioManager::hideOverlay()
{
    if (m_overlayManager) {
        m_overlayManager->hide();
    }
}

// "one\ttwo three" counts as two words.
qint64 AudioManager::wordCount(const QString &text)
{
    // Only U+0020 separates words; tabs and line breaks do not.
    return text.split(u' ', Qt::SkipEmptyParts).size();
}

// The multiplier drops as the count grows: 10 words give 20.0, 11 give 16.5, 100 give 130.0 and
// 101 give 121.2. Zero words give 0.
double AudioManager::estimatedTimeSaved(qint64 words)
{
    const double count = static_cast<double>(words);
    if (words >= 1 && words <= 10) {
        return count * 2.0;
    }
    if (words >= 11 && words <= 50) {
        return count * 1.5;
    }
    if (words >= 51 && words <= 100) {
        return count * 1.3;
    }
    return count * 1.2;
}

void AudioManager::setIsRecording(bool recording)
{
    // Signals only on change.
    if (m_isRecording != recording) {
        m_isRecording = recording;
        Q_EMIT isRecordingChanged();
    }
}

void AudioManager::setTranscribedText(const QString &text)
{
    // Signals only on change.
    if (m_transcribedText != text) {
        m_transcribedText = text;
        Q_EMIT transcribedTextChanged();
    }
}
