#include "audiomanager.h"

#include "core/settingsmanager.h"
#include "core/shortcutname.h"
#include "dictation/engines/appledictationengine.h"
#include "dictation/engines/dictationmanager.h"
#include "dictation/engines/whisperpreload.h"
#include "dictation/insertion/accessibilitymanager.h"
#include "dictation/overlay/overlaymanager.h"
#include "dictation/whispermodeldownloadmanager.h"
#include "platform/audioinputservice.h"
#include "platform/frontmostapplication.h"
#include "platform/globalshortcutservice.h"
#include "platform/identityservice.h"
#include "platform/speechrecognizer.h"
#include "text/appcontextdetector.h"
#include "text/textprocessor.h"

#include <QFuture>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace
{
Q_LOGGING_CATEGORY(lcSession, "tavlen.dictation")

bool endsRecognition(const DictationError &error)
{
    return error.code() == DictationError::Code::recordingFailed
        || error.code() == DictationError::Code::transcriptionFailed;
}
} // namespace

AudioManager::AudioManager(const Peers &peers, QObject *parent)
    : QObject(parent)
    , m_audio(peers.audio)
    , m_recognizer(peers.recognizer)
    , m_shortcuts(peers.shortcuts)
    , m_frontmost(peers.frontmost)
    , m_identity(peers.identity)
    , m_settings(peers.settings)
    , m_accessibility(peers.accessibility)
    , m_contextDetector(peers.contextDetector)
    , m_downloads(peers.downloads)
    , m_preload(peers.preload)
    , m_permissions(peers.audio, peers.recognizer, peers.analytics)
    // A child as well, so tests reach it as they reach the auto-stop timer; owned by the pointer.
    , m_directEngine(std::make_unique<AppleDictationEngine>(peers.recognizer, peers.audio, this))
    , m_overlay(peers.overlay)
    , m_finisher(&m_overlay,
          SessionFinisher::Peers { .textProcessor = peers.textProcessor,
              .dictionary = peers.dictionary,
              .settings = peers.settings,
              .accessibility = peers.accessibility,
              .stats = peers.stats,
              .analytics = peers.analytics })
    , m_textProcessor(peers.textProcessor)
    , m_dictationManager(peers.dictationManager)
    , m_clock([] {
        return QDateTime::currentDateTimeUtc();
    })
{
    m_lastTranscriptionTime = now();
    m_silenceTimer.setObjectName(u"autoStopTimer"_qs);
    m_silenceTimer.setInterval(autoStopTickMs);
    connect(&m_silenceTimer, &QTimer::timeout, this, &AudioManager::autoStopTick);
    connect(&m_permissions, &DictationPermissions::isAuthorizedChanged, this, &AudioManager::isAuthorizedChanged);
    connect(&m_permissions, &DictationPermissions::microphoneAuthorizedChanged, this,
        &AudioManager::microphoneAuthorizedChanged);
    connect(
        &m_permissions, &DictationPermissions::speechAuthorizedChanged, this, &AudioManager::speechAuthorizedChanged);
    connect(&m_permissions, &DictationPermissions::hasInitializedAuthorizationStatusChanged, this,
        &AudioManager::hasInitializedAuthorizationStatusChanged);
    connect(&m_finisher, &SessionFinisher::textPublished, this, &AudioManager::setTranscribedText);
    connect(&m_permissions, &DictationPermissions::checkFinished, this, [this] {
        if (m_pressWait) {
            m_pressWait->finish();
        }
    });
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
    return m_permissions.isAuthorized();
}

bool AudioManager::microphoneAuthorized() const
{
    return m_permissions.microphoneAuthorized();
}

bool AudioManager::speechAuthorized() const
{
    return m_permissions.speechAuthorized();
}

bool AudioManager::hasInitializedAuthorizationStatus() const
{
    return m_permissions.hasInitializedAuthorizationStatus();
}

void AudioManager::requestPermissions()
{
    m_permissions.requestPermissions();
}

void AudioManager::checkAuthorizationStatus()
{
    m_permissions.checkAuthorizationStatus();
}

QCoro::Task<> AudioManager::refreshAuthorizationStatus()
{
    return m_permissions.refreshAuthorizationStatus();
}

void AudioManager::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void AudioManager::setModelLoadWait(std::chrono::milliseconds wait)
{
    m_modelLoadWait = wait;
}

void AudioManager::setEnhancer(SessionFinisher::Enhancer enhancer)
{
    m_finisher.setEnhancer(std::move(enhancer));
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

int AudioManager::unfinishedCount() const
{
    return (m_current ? 1 : 0) + m_processing;
}

void AudioManager::finishProcessingForQuit(int rewriteWaitMs, int recognizerWaitMs)
{
    // What was said so far is the user's: it goes in before the process ends. A session still
    // starting stops once its capture runs.
    m_quitting = true;
    const QDeadlineTimer recognizerDeadline(recognizerWaitMs, Qt::PreciseTimer);
    m_directEngine->finishStopsBy(recognizerDeadline);
    if (m_dictationManager) {
        m_dictationManager->finishStopsBy(recognizerDeadline);
    }
    stopRecording();
    // A press still waiting on the speech model is decided now, and so is one whose capture waits
    // for the audio server to connect: it has recorded nothing yet.
    if (m_pressWait) {
        m_pressWait->finish();
    }
    if (m_audio) {
        m_audio->stopConnecting();
    }
    QTimer::singleShot(rewriteWaitMs, &m_finisher, &SessionFinisher::abandonRewrites);
}

QString AudioManager::detectedAppContext() const
{
    return m_detectedAppContext;
}

bool AudioManager::microphoneNotAnswering() const
{
    return !microphoneAuthorized() && m_audio && m_audio->isNotAnswering();
}

bool AudioManager::isAutoStopTimerActive() const
{
    return m_silenceTimer.isActive();
}

// --- shortcut ---

void AudioManager::setupKeyboardShortcut()
{
    if (!m_shortcuts) {
        return;
    }
    const auto &name = startVoiceRecording();
    if (!m_shortcuts->isRegistered(name.name)) {
        m_shortcuts->registerShortcut(name.name, name.defaultShortcut);
    }
    // `this` as context: the connection ends with the controller.
    m_shortcuts->onKeyDown(name.name, this, [this] {
        handleShortcutKeyDown();
    });
    m_shortcuts->onKeyUp(name.name, this, [this] {
        handleShortcutKeyUp();
    });
}

void AudioManager::handleShortcutKeyDown()
{
    const auto mode = m_settings ? m_settings->recordingMode() : RecordingMode::manualStop;
    if (hasActiveSession()) {
        if (mode != RecordingMode::holdToSpeak) {
            stopRecording();
        }
        return;
    }
    startRecording();
    if (mode == RecordingMode::pressOnceWithTimeout && hasActiveSession()) {
        startAutoStopTimer();
    }
}

void AudioManager::handleShortcutKeyUp()
{
    const auto mode = m_settings ? m_settings->recordingMode() : RecordingMode::manualStop;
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
    const double timeout = m_settings ? m_settings->autoStopTimeout() : 3.0;
    const double elapsed = m_lastTranscriptionTime.msecsTo(now()) / 1000.0;
    if (elapsed >= timeout && m_isRecording) {
        stopRecording();
        stopAutoStopTimer();
    }
}

// --- start ---

bool AudioManager::shouldUseWhisper() const
{
    return m_downloads && m_downloads->isModelLoaded() && !(m_preload && m_preload->isRunning());
}

void AudioManager::startRecording()
{
    if (m_current) {
        return;
    }
    if (m_quitting) {
        // A new recording would only be cut off by the process's end.
        qCInfo(lcSession) << "the press is refused: quitting";
        return;
    }
    auto session = std::make_shared<DictationSession>();
    session->id = m_nextSessionId++;
    session->target = m_frontmost ? m_frontmost->frontmostApplication() : std::nullopt;
    session->context = m_detectedAppContext;
    // The press is decided (bounded) without holding the GUI thread; the session counts as
    // starting meanwhile, so a stop or a second press reaches it.
    m_current = session;
    beginSession(session);
}

bool AudioManager::recognizerReady() const
{
    return m_recognizer && m_recognizer->isAvailable();
}

bool AudioManager::canRecord(const SessionPtr &session) const
{
    return isAuthorized() && (session->onEnginePath || recognizerReady());
}

QString AudioManager::refusalReason(const SessionPtr &session, bool timedOut) const
{
    if (!speechAuthorized() || (!session->onEnginePath && !recognizerReady())) {
        const QString reason = m_recognizer ? m_recognizer->unavailableReason() : QString();
        if (!reason.isEmpty()) {
            return reason;
        }
        if (timedOut) {
            return modelLoadTimeoutMessage;
        }
        if (!speechAuthorized()) {
            return DictationError(DictationError::Code::speechRecognitionPermissionDenied).errorDescription();
        }
    }
    if (!microphoneAuthorized()) {
        return microphoneNotAnswering()
            ? microphoneNotAnsweringMessage
            : DictationError(DictationError::Code::microphonePermissionDenied).errorDescription();
    }
    return DictationError(DictationError::Code::engineNotReady).errorDescription();
}

QCoro::Task<> AudioManager::beginSession(SessionPtr session)
{
    QPointer<AudioManager> self(this);
    const QDeadlineTimer loadDeadline(m_modelLoadWait);
    session->onEnginePath = shouldUseWhisper();
    // Why the recogniser could not run last (it keeps stopping, its model did not load): the user
    // hears it while the model is asked for again, and the press records if it comes in time.
    const QString knownReason = m_recognizer && !recognizerReady() ? m_recognizer->unavailableReason() : QString();
    // The field is asked about at the press, also while the permission check is still waiting:
    // later, a held shortcut's auto-repeat keeps taking the keyboard from the program in front
    // (each repeat activates the key grab again), and GTK then reports no focus.
    std::optional<QCoro::Task<bool>> focusCheck;
    if (QPointer<AccessibilityManager> accessibility = m_accessibility) {
        focusCheck.emplace(accessibility->isTextInputFocused());
    }
    // The microphone opens at the press too: what the user says while the press is decided is
    // held for the recording.
    std::optional<QCoro::Task<>> captureOpening;
    const bool serverAnswered = microphoneAuthorized();
    if (!session->onEnginePath) {
        captureOpening.emplace(m_directEngine->openCapture());
    }
    bool askedHere = false;
    if (!canRecord(session)) {
        if (!m_permissions.isChecking()) {
            // A microphone that did not answer may be back, and a recogniser that went away is
            // loaded again.
            m_permissions.checkAuthorizationStatus();
            askedHere = true;
        }
        if (session->onEnginePath ? !speechAuthorized() : !recognizerReady()) {
            session->waitsForModel = true;
            m_overlay.showWaiting(
                session->id, knownReason.isEmpty() ? loadingModelMessage : knownReason + u' ' + loadingModelMessage);
        }
    }
    bool focused = false;
    if (focusCheck) {
        focused = co_await std::move(*focusCheck);
        if (!self) {
            co_return;
        }
    }
    qCDebug(lcSession) << "timing: focus check done";
    if (!focused && !session->onEnginePath) {
        // The press is refused whatever it still waits on (the model, the microphone check): the
        // microphone records nothing meanwhile.
        m_directEngine->closeCapture();
    }
    // A press that cannot record says so before it asks for a field: the field is no use then.
    if (!canRecord(session)) {
        bool answered = !m_permissions.isChecking();
        while (!canRecord(session) && m_permissions.isChecking() && !loadDeadline.hasExpired() && !m_quitting) {
            co_await waitForPermissionCheck(loadDeadline);
            if (!self) {
                co_return;
            }
            answered = !m_permissions.isChecking();
        }
        qCDebug(lcSession) << "timing: the press waited for the permission check";
        if (m_quitting && !canRecord(session)) {
            refusePress(session, {}, "quitting while the speech model loads");
            co_return;
        }
        if (!canRecord(session)) {
            const bool timedOut = m_permissions.isChecking();
            const bool noRecognizer = !speechAuthorized() || (!session->onEnginePath && !recognizerReady());
            refusePress(session, refusalReason(session, timedOut),
                noRecognizer ? "the speech model is not loaded" : "no microphone");
            // Unless this press's own check has just answered, the model is asked for again.
            if (noRecognizer && (timedOut || !(askedHere && answered))) {
                m_permissions.checkAuthorizationStatus();
            }
            co_return;
        }
        // The auto-stop counts from here: the wait was no silence of the user's.
        if (m_silenceTimer.isActive()) {
            startAutoStopTimer();
        }
    }
    if (!focused) {
        refusePress(session, noTextFieldAtStartMessage, "no text field has the focus");
        co_return;
    }
    if (captureOpening) {
        // Bounded by the audio layer: a server that does not answer fails the start.
        co_await std::move(*captureOpening);
        if (!self) {
            co_return;
        }
        // Opened before the audio server had answered a check, it may have failed only for that:
        // the recording opens its own.
        if (!serverAnswered && !m_directEngine->hasOpenCapture()) {
            m_directEngine->closeCapture();
        }
    }
    qCDebug(lcSession) << "session" << session->id
                       << (session->onEnginePath ? "records through the engine manager" : "records directly");
    runStart(session);
    prefetchToken();
    detectContext(session);
}

QCoro::Task<> AudioManager::waitForPermissionCheck(QDeadlineTimer until)
{
    auto wait = std::make_shared<QPromise<void>>();
    wait->start();
    m_pressWait = wait;
    QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(0, until.remainingTime())), this, [wait] {
        wait->finish();
    });
    QFuture<void> ended = wait->future();
    co_await ended;
    if (m_pressWait == wait) {
        m_pressWait.reset();
    }
}

void AudioManager::refusePress(const SessionPtr &session, const QString &message, const char *why)
{
    qCInfo(lcSession) << "the press is refused:" << why;
    if (!session->onEnginePath) {
        m_directEngine->closeCapture();
    }
    dropStart(session);
    if (!message.isEmpty()) {
        m_overlay.showWarning(session->id, message);
    } else if (session->waitsForModel) {
        m_overlay.hide(session->id);
    }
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
    AppContextDetector *detector = m_contextDetector;
    if (!detector) {
        return;
    }
    // The pool is waited for before the detector goes (see TavlenApp).
    [](QPointer<AudioManager> self, AppContextDetector *detector, SessionPtr session) -> QCoro::Task<> {
        // It may wait up to about 2 s for a browser's address: never on the GUI thread.
        const QString context = co_await QtConcurrent::run(QThreadPool::globalInstance(), [detector] {
            return detector->detectContext();
        });
        if (!self) {
            co_return;
        }
        self->m_detectedAppContext = context;
        session->context = context;
    }(this, detector, session);
}

QCoro::Task<> AudioManager::runStart(SessionPtr session)
{
    QPointer<AudioManager> self(this);
    // An engine still stopping holds the recogniser and hands its last words to its own
    // session; this session's engine starts after it. "Listening..." waits for the capture
    // (sessionStarted): words spoken before it would be lost.
    while (m_stopping > 0) {
        co_await qCoro(this, &AudioManager::engineStopped);
        if (!self) {
            co_return;
        }
    }
    if (session->onEnginePath) {
        co_await startWhisperDictation(session);
    } else {
        co_await startSpeechRecognition(session);
    }
}

void AudioManager::receiveText(const SessionPtr &session, const QString &text, bool isFinal)
{
    if (session->ended) {
        return;
    }
    if (isFinal || !session->onEnginePath) {
        session->text = text;
    }
    setTranscribedText(text);
    // Every result on either path is speech: the engine path's partial results stream like the
    // direct path's, and the timeout counts silence, not time since the press.
    m_lastTranscriptionTime = now();
}

void AudioManager::listenToEngine(const SessionPtr &session, DictationEngine *engine)
{
    session->listener = std::make_unique<QObject>();
    QObject *listener = session->listener.get();
    // Partial and final results alike replace the session's text on the direct path.
    connect(engine, &DictationEngine::partialText, listener, [this, session](const QString &text) {
        receiveText(session, text.trimmed(), false);
    });
    connect(engine, &DictationEngine::finalText, listener, [this, session](const QString &text) {
        receiveText(session, text.trimmed(), true);
    });
    // A capture that ended, or a recogniser that gave up on this recording, hears nothing more:
    // the session ends with the text so far and the user is told why.
    connect(engine, &DictationEngine::errorOccurred, listener, [this, session](const DictationError &error) {
        if (endsRecognition(error) && !session->ended) {
            session->failure = error.errorDescription();
            if (m_current == session) {
                stopRecording();
            }
        }
    });
}

void AudioManager::listenToManager(const SessionPtr &session, DictationManager *manager)
{
    session->listener = std::make_unique<QObject>();
    QObject *listener = session->listener.get();
    connect(manager, &DictationManager::partialText, listener, [this, session](const QString &text) {
        receiveText(session, text, false);
    });
    connect(manager, &DictationManager::finalText, listener, [this, session](const QString &text) {
        receiveText(session, text, true);
    });
    // The manager ends the dictation on it (below); the user is told once the text is in.
    connect(manager, &DictationManager::errorOccurred, listener, [session](const DictationError &error) {
        if (endsRecognition(error) && !session->ended) {
            session->failure = error.errorDescription();
        }
    });
    // An engine that fails for good while recording ends the session with what it heard;
    // a session never goes on without an engine.
    connect(manager, &DictationManager::isRecordingChanged, listener, [this, session, manager] {
        if (!manager->isRecording() && m_current == session && !session->starting) {
            qCWarning(lcSession) << "the engine stopped while recording";
            stopRecording();
        }
    });
}

QCoro::Task<> AudioManager::startWhisperDictation(SessionPtr session)
{
    QPointer<AudioManager> self(this);
    QPointer<DictationManager> manager = m_dictationManager;
    if (!manager) {
        sessionFailedToStart(session, DictationError(DictationError::Code::engineNotReady).errorDescription());
        co_return;
    }
    session->text.clear();
    listenToManager(session, manager);
    co_await manager->startDictation();
    if (!self) {
        co_return;
    }
    if (!manager || !manager->isRecording()) {
        const QString reason = manager ? manager->lastErrorDescription() : QString();
        sessionFailedToStart(session,
            reason.isEmpty() ? DictationError(DictationError::Code::engineNotReady).errorDescription() : reason);
        co_return;
    }
    sessionStarted(session);
}

QCoro::Task<> AudioManager::startSpeechRecognition(SessionPtr session)
{
    QPointer<AudioManager> self(this);
    session->text.clear();
    listenToEngine(session, m_directEngine.get());
    const auto error = co_await m_directEngine->startRecording();
    if (!self) {
        co_return;
    }
    if (error) {
        sessionFailedToStart(session, error->errorDescription());
        co_return;
    }
    sessionStarted(session);
}

void AudioManager::sessionStarted(const SessionPtr &session)
{
    session->starting = false;
    setIsRecording(true);
    if (session->stopRequested) {
        stopRecording();
        return;
    }
    m_overlay.showListening(session->id);
}

void AudioManager::sessionFailedToStart(const SessionPtr &session, const QString &message)
{
    qCWarning(lcSession) << "the recording did not start";
    dropStart(session);
    m_overlay.showWarning(session->id, message);
}

void AudioManager::dropStart(const SessionPtr &session)
{
    session->ended = true;
    session->listener.reset();
    if (m_current == session) {
        m_current.reset();
        Q_EMIT unfinishedCountChanged();
    }
    stopAutoStopTimer();
}

// --- stop ---

void AudioManager::stopRecording()
{
    const SessionPtr session = m_current;
    if (!session) {
        return;
    }
    if (session->starting) {
        session->stopRequested = true;
        if (!session->onEnginePath) {
            // Nothing said after the stop is recorded; what was said before it is kept.
            m_directEngine->endHeldCapture();
        }
        if (session->waitsForModel) {
            m_overlay.showProcessing(session->id);
        }
        return;
    }
    m_current.reset();
    runStop(session);
}

QCoro::Task<> AudioManager::runStop(SessionPtr session)
{
    QPointer<AudioManager> self(this);
    ++m_processing;
    ++m_stopping;
    setIsRecording(false);
    m_overlay.showProcessing(session->id);
    stopAutoStopTimer();
    // The engine hands over its last text while it stops; the session takes it before it ends.
    if (!session->onEnginePath) {
        co_await m_directEngine->stopRecording();
    } else if (QPointer<DictationManager> manager = m_dictationManager) {
        co_await manager->stopDictation();
    }
    if (!self) {
        co_return;
    }
    session->ended = true;
    session->listener.reset();
    --m_stopping;
    Q_EMIT engineStopped();
    co_await processTranscription(session);
    if (!self) {
        co_return;
    }
    if (!session->failure.isEmpty()) {
        tellFailure(session);
    }
    --m_processing;
    Q_EMIT sessionFinished(session->id);
    Q_EMIT unfinishedCountChanged();
}

void AudioManager::tellFailure(const SessionPtr &session)
{
    QString message = session->failure;
    // A notice the finishing left says where the text went: it stays in what the user reads.
    const OverlayManager *overlay = m_overlay.overlayManager();
    if (overlay && m_overlay.shows(session->id) && overlay->warningMessage()) {
        message = *overlay->warningMessage() + u' ' + message;
    }
    m_overlay.notify(session->id, message);
}

// --- finishing ---

QCoro::Task<> AudioManager::processTranscription(SessionPtr session)
{
    qCDebug(lcSession) << "timing: processing begins";
    co_await m_finisher.processTranscription(std::move(session));
}

double AudioManager::estimatedTimeSaved(qint64 words)
{
    return SessionFinisher::estimatedTimeSaved(words);
}

void AudioManager::setIsRecording(bool recording)
{
    if (m_isRecording != recording) {
        m_isRecording = recording;
        Q_EMIT isRecordingChanged();
    }
}

void AudioManager::setTranscribedText(const QString &text)
{
    if (m_transcribedText != text) {
        m_transcribedText = text;
        Q_EMIT transcribedTextChanged();
    }
}
