#include "appledictationengine.h"

#include "platform/audioinput.h"
#include "platform/audioinputservice.h"
#include "platform/speechrecognizer.h"

#include <QLocale>
#include <QLoggingCategory>
#include <qcoro/qcorosignal.h>

namespace
{
Q_LOGGING_CATEGORY(lcEngine, "tavlen.dictation")
} // namespace

AppleDictationEngine::AppleDictationEngine(SpeechRecognizer *recognizer, AudioInputService *audio, QObject *parent)
    : DictationEngine(parent), m_recognizerService(recognizer), m_audio(audio)
{
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(stalledRecognizerTimeout);
    connect(&m_stallTimer, &QTimer::timeout, this, [this] {
        settleStopWait(StopWait::stalled);
    });
    m_deadlineTimer.setSingleShot(true);
    // Precise: the quit's budget after this deadline is tight.
    m_deadlineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_deadlineTimer, &QTimer::timeout, this, [this] {
        settleStopWait(StopWait::cutShort);
    });
    setupRecognizer();
}

AppleDictationEngine::~AppleDictationEngine()
{
    closeCapture();
    if (m_audioEngine) {
        m_audioEngine->stop();
    }
    if (m_speechRecognizer && m_recognitionRequest) {
        m_speechRecognizer->cancelTask(m_recognitionRequest);
    }
}

void AppleDictationEngine::setupRecognizer()
{
    if (!m_recognizerService) {
        return;
    }
    if (m_recognizerService->supportsLocale(QLocale::system())
        || m_recognizerService->supportsLocale(QLocale(u"en_US"_qs))) {
        m_speechRecognizer = m_recognizerService;
        connect(m_speechRecognizer, &SpeechRecognizer::resultReady, this, &AppleDictationEngine::handleResult);
        connect(m_speechRecognizer, &SpeechRecognizer::errorOccurred, this, &AppleDictationEngine::handleError);
        connect(m_speechRecognizer, &SpeechRecognizer::taskEnded, this, &AppleDictationEngine::handleEnded);
        connect(m_speechRecognizer, &SpeechRecognizer::audioTaken, this, &AppleDictationEngine::handleAudioTaken);
        connect(
            m_speechRecognizer, &SpeechRecognizer::loadingForChanged, this, &AppleDictationEngine::handleLoadingFor);
    }
}

void AppleDictationEngine::setStalledRecognizerTimeout(std::chrono::milliseconds timeout)
{
    m_stallTimer.setInterval(timeout);
}

void AppleDictationEngine::finishStopsBy(QDeadlineTimer deadline)
{
    m_stopDeadline = deadline;
    if (m_stopWait == StopWait::waiting && !deadline.isForever()) {
        m_deadlineTimer.start(std::max<qint64>(0, deadline.remainingTime()));
    }
}

bool AppleDictationEngine::isRecording() const
{
    return m_isRecording;
}

QString AppleDictationEngine::engineName() const
{
    return name;
}

QCoro::Task<bool> AppleDictationEngine::checkSpeechRecognitionPermission()
{
    if (!m_recognizerService) {
        co_return false;
    }
    co_return co_await m_recognizerService->authorize();
}

QCoro::Task<bool> AppleDictationEngine::checkMicrophonePermission()
{
    if (!m_audio) {
        co_return false;
    }
    co_return co_await m_audio->hasInputDevice();
}

QCoro::Task<std::optional<DictationError>> AppleDictationEngine::startRecording()
{
    if (m_isRecording) {
        co_return std::nullopt;
    }
    QPointer<AppleDictationEngine> self(this);
    const bool speechAllowed = co_await checkSpeechRecognitionPermission();
    if (!self) {
        co_return DictationError(DictationError::Code::engineNotReady);
    }
    if (!speechAllowed) {
        closeCapture();
        co_return DictationError(DictationError::Code::speechRecognitionPermissionDenied);
    }
    // A capture opened at the press whose connection attempt met an audio server not answering
    // has made this check's attempt already: a second would double the wait for the same answer.
    bool microphoneAllowed = false;
    if (!m_heldCaptureError || !m_audio || !m_audio->isNotAnswering()) {
        microphoneAllowed = co_await checkMicrophonePermission();
        if (!self) {
            co_return DictationError(DictationError::Code::engineNotReady);
        }
    }
    if (!microphoneAllowed) {
        closeCapture();
        co_return DictationError(m_audio && m_audio->isNotAnswering()
                ? DictationError::Code::microphoneNotAnswering
                : DictationError::Code::microphonePermissionDenied);
    }
    if (!m_speechRecognizer || !m_speechRecognizer->isAvailable()) {
        closeCapture();
        co_return DictationError(DictationError::Code::engineNotReady);
    }
    if (m_recognitionTask) {
        m_speechRecognizer->cancelTask(m_recognitionTask);
        m_recognitionTask = 0;
    }
    m_recognitionRequest = m_speechRecognizer->startTask();
    if (!m_recognitionRequest) {
        abandonStart();
        co_return DictationError::recordingFailed(u"Unable to create recognition request"_qs);
    }
    m_audioGiven.clear();
    m_furthestTaken = 0;
    // What was said since the press goes first, before any sample captured from here on.
    if (!m_heldAudio.isEmpty()) {
        giveAudio(std::exchange(m_heldAudio, {}));
    }
    if (m_heldCaptureError) {
        // Opened at the press and refused: a second try would only double the wait on a hung server.
        const QString message = *m_heldCaptureError;
        abandonStart();
        co_return captureStartError(message);
    }
    if (m_heldCapture && !m_heldCaptureFailed) {
        // Already recording: nothing is emitted between taking it over and listening to it.
        m_audioEngine = std::move(m_heldCapture);
        m_audioEngine->disconnect(this);
        listenToCapture();
    } else {
        closeCapture();
        m_audioEngine = m_audio->createInput();
        if (!m_audioEngine) {
            abandonStart();
            co_return DictationError::audioEngineError(u"Failed to create audio engine"_qs);
        }
        listenToCapture();
        const std::optional<QString> startError = co_await m_audioEngine->start();
        if (!self) {
            co_return DictationError(DictationError::Code::engineNotReady);
        }
        if (startError) {
            abandonStart();
            co_return captureStartError(*startError);
        }
    }
    m_fullTranscription.clear();
    m_recognitionTask = m_recognitionRequest;
    m_isRecording = true;
    co_return std::nullopt;
}

DictationError AppleDictationEngine::captureStartError(const QString &message) const
{
    // A server that is there but did not answer the capture: the microphone is not broken, and
    // trying again in a moment is what helps.
    if (m_audio && m_audio->isNotAnswering()) {
        return DictationError(DictationError::Code::microphoneNotAnswering);
    }
    return DictationError::audioEngineError(u"Failed to start audio engine: "_qs + message);
}

void AppleDictationEngine::listenToCapture()
{
    // The capture feeds whatever request is current when its samples arrive.
    connect(m_audioEngine.get(), &AudioInput::samplesCaptured, this, [this](const QByteArray &pcm) {
        if (m_speechRecognizer && m_recognitionRequest) {
            giveAudio(pcm);
        }
    });
    connect(m_audioEngine.get(), &AudioInput::failed, this, &AppleDictationEngine::handleCaptureFailure);
}

void AppleDictationEngine::giveAudio(const QByteArray &pcm)
{
    m_audioGiven.append(pcm);
    m_speechRecognizer->appendAudio(m_recognitionRequest, pcm);
}

QCoro::Task<> AppleDictationEngine::openCapture()
{
    closeCapture();
    if (!m_audio) {
        co_return;
    }
    std::unique_ptr<AudioInput> opening = m_audio->createInput();
    if (!opening) {
        co_return;
    }
    QPointer<AppleDictationEngine> self(this);
    AudioInput *input = opening.get();
    m_openingCapture = input;
    // Held, not fed: until the recording starts, a recognition task still current is the last
    // recording's, which may still be stopping.
    connect(input, &AudioInput::samplesCaptured, this, [this](const QByteArray &pcm) {
        m_heldAudio += pcm;
    });
    connect(input, &AudioInput::failed, this, [this] {
        m_heldCaptureFailed = true;
    });
    const std::optional<QString> startError = co_await input->start();
    if (!self || m_openingCapture != input) {
        // Closed while it opened: it goes with this frame, unheard.
        input->disconnect();
        input->stop();
        co_return;
    }
    m_openingCapture = nullptr;
    if (startError) {
        m_heldCaptureError = startError;
        co_return;
    }
    m_heldCapture = std::move(opening);
    if (m_heldCaptureEnded) {
        m_heldCapture->stop();
    }
}

void AppleDictationEngine::endHeldCapture()
{
    m_heldCaptureEnded = true;
    // One still opening is ended once it has opened: stopped now, its start would fail, and the
    // press would end in an error instead of as a stop.
    if (m_heldCapture) {
        m_heldCapture->stop();
    }
}

bool AppleDictationEngine::hasOpenCapture() const
{
    return m_heldCapture != nullptr;
}

void AppleDictationEngine::closeCapture()
{
    if (AudioInput *opening = std::exchange(m_openingCapture, nullptr)) {
        // Closed now, not once the server has answered: its opening then ends at once and
        // drops it.
        opening->disconnect(this);
        opening->stop();
    }
    if (m_heldCapture) {
        m_heldCapture->disconnect(this);
        m_heldCapture->stop();
        m_heldCapture.reset();
    }
    m_heldAudio.clear();
    m_heldCaptureEnded = false;
    m_heldCaptureFailed = false;
    m_heldCaptureError.reset();
}

void AppleDictationEngine::abandonStart()
{
    // A failed start leaves neither a recognition task nor a capture behind.
    if (m_speechRecognizer && m_recognitionRequest) {
        m_speechRecognizer->cancelTask(m_recognitionRequest);
    }
    m_recognitionRequest = 0;
    m_audioEngine.reset();
    closeCapture();
}

QCoro::Task<> AppleDictationEngine::stopRecording()
{
    if (!m_isRecording) {
        co_return;
    }
    m_isRecording = false;
    const quint64 task = m_recognitionTask;
    if (m_audioEngine) {
        // The capture hands over every sample it still holds before it returns, so the
        // recogniser gets the words spoken right up to the stop.
        m_audioEngine->stop();
        m_audioEngine->disconnect(this);
    }
    if (QPointer<SpeechRecognizer> recognizer = m_speechRecognizer; recognizer && task) {
        // The recogniser takes every sample queued before the end, then ends the utterance and
        // delivers its final hypothesis. That is what the stop waits for, as long as the
        // recogniser shows it is working on this recording; set up before the end, which may
        // be answered at once.
        m_stoppingTask = task;
        m_stopWait = StopWait::waiting;
        m_lastTaken = -1;
        m_loadHold = LoadHold::none;
        m_stopClock.start();
        recognizerProgressed();
        if (!m_stopDeadline.isForever()) {
            m_deadlineTimer.start(std::max<qint64>(0, m_stopDeadline.remainingTime()));
        }
        recognizer->endAudio(task);
        QPointer<AppleDictationEngine> self(this);
        while (m_stopWait == StopWait::waiting) {
            co_await qCoro(this, &AppleDictationEngine::stopWaitSettled);
            if (!self) {
                co_return;
            }
        }
        const StopWait outcome = std::exchange(m_stopWait, StopWait::none);
        m_stoppingTask = 0;
        if (outcome != StopWait::ended && recognizer) {
            // Nothing of it is delivered any more: the text so far is the recording's text.
            recognizer->cancelTask(task);
        }
        if (outcome == StopWait::stalled) {
            qCWarning(lcEngine).nospace()
                << "the recogniser made no progress for " << m_stallTimer.interval() << " ms"
                << (m_loadHold == LoadHold::none ? "" : " (one replacement's load not counted)") << "; the stop waited "
                << m_stopClock.elapsed() << " ms and ends the recording with the text so far ("
                << std::max<qint64>(0, m_audioGiven.bytes() - m_furthestTaken) << " bytes of its audio not recognised, "
                << m_audioGiven.soundBytesFrom(m_furthestTaken) << " of them holding sound)";
            Q_EMIT errorOccurred(DictationError::transcriptionFailed(stoppedAnsweringMessage()));
        } else if (outcome == StopWait::cutShort) {
            qCWarning(lcEngine) << "quitting: the recogniser's last text was not waited for";
        }
    }
    m_recognitionTask = 0;
    if (!m_fullTranscription.isEmpty()) {
        Q_EMIT finalText(m_fullTranscription);
    }
    m_recognitionRequest = 0;
    m_audioEngine.reset();
    m_fullTranscription.clear();
    m_audioGiven.clear();
}

void AppleDictationEngine::handleResult(quint64 task, const QString &text, bool isFinal)
{
    if (!task || task != m_recognitionTask) {
        return;
    }
    m_fullTranscription = text;
    if (task == m_stoppingTask) {
        recognizerProgressed();
    }
    Q_EMIT partialText(text);
    if (isFinal) {
        Q_EMIT finalText(text);
    }
}

void AppleDictationEngine::handleEnded(quint64 task)
{
    if (task && task == m_stoppingTask) {
        settleStopWait(StopWait::ended);
    }
}

void AppleDictationEngine::handleAudioTaken(quint64 task, qint64 bytes)
{
    if (task && task == m_recognitionTask) {
        m_furthestTaken = std::max(m_furthestTaken, bytes);
    }
    // Absolute bytes of the recording's audio: a replay after a restart counts from the start
    // again, and is progress too.
    if (task && task == m_stoppingTask && bytes != m_lastTaken) {
        m_lastTaken = bytes;
        recognizerProgressed();
    }
}

void AppleDictationEngine::handleLoadingFor(quint64 task, bool loading)
{
    if (!task || task != m_stoppingTask || m_stopWait != StopWait::waiting) {
        return;
    }
    if (loading && m_loadHold != LoadHold::spent) {
        m_loadHold = LoadHold::holding;
        m_stallTimer.stop();
    } else if (!loading && m_loadHold == LoadHold::holding) {
        // Loaded (it reports soon) or given up on (what comes next has its own silence, and any
        // later load counts as silence).
        m_loadHold = LoadHold::spent;
        m_stallTimer.start();
    }
}

// The silence the stop gives up on counts from here; not while the one replacement it waits for
// loads for the task.
void AppleDictationEngine::recognizerProgressed()
{
    const bool loading = m_speechRecognizer && m_speechRecognizer->isLoadingFor(m_stoppingTask);
    if (loading && m_loadHold != LoadHold::spent) {
        m_loadHold = LoadHold::holding;
        m_stallTimer.stop();
        return;
    }
    if (m_loadHold == LoadHold::holding) {
        m_loadHold = LoadHold::spent;
    }
    m_stallTimer.start();
}

// What the user is told when the stop gave up: the text so far is in, the speech after the point
// the recogniser had got to is not. Silence it did not reach (the pause before the stop) lost
// nothing.
QString AppleDictationEngine::stoppedAnsweringMessage() const
{
    constexpr qint64 bytesPerSecond = 16000 * 2;
    const qint64 lost = m_audioGiven.soundBytesFrom(m_furthestTaken);
    if (lost <= 0) {
        return recognizerStoppedAnsweringMessage;
    }
    const qint64 seconds = (lost + bytesPerSecond - 1) / bytesPerSecond;
    return recognizerStoppedAnsweringMessage
        + (seconds == 1 ? u". The last second of the recording is missing from the text."_qs
                        : u". The last %1 seconds of the recording are missing from the text."_qs.arg(seconds));
}

void AppleDictationEngine::settleStopWait(StopWait outcome)
{
    if (m_stopWait != StopWait::waiting) {
        return;
    }
    m_stopWait = outcome;
    m_stallTimer.stop();
    m_deadlineTimer.stop();
    Q_EMIT stopWaitSettled();
}

void AppleDictationEngine::handleCaptureFailure()
{
    // Nothing more is recorded; the owner stops the engine, which hands over the text so far.
    if (m_isRecording) {
        Q_EMIT errorOccurred(DictationError::recordingFailed(microphoneStoppedMessage));
    }
}

void AppleDictationEngine::handleError(quint64 task, const QString &message)
{
    if (!task || (task != m_recognitionTask && task != m_recognitionRequest)) {
        return;
    }
    Q_EMIT errorOccurred(DictationError::transcriptionFailed(message));
}
