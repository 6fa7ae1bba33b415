/*
 * Wraps a SpeechRecognizer and an AudioInputService as a DictationEngine. startRecording checks
 * permissions, opens a recognition request, creates a new capture and streams its PCM into that
 * request. Results for the current task replace the stored transcription and go out as partial
 * text. stopRecording ends the audio, waits briefly for a last result, then hands the stored text
 * out as final. Requests and tasks are integer ids where 0 means none, and the task id is set only
 * after the capture has started.
 */
#include "appledictationengine.h"

#include "platform/audioinput.h"
#include "platform/audioinputservice.h"
#include "platform/speechrecognizer.h"

#include <QLocale>
#include <chrono>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

AppleDictationEngine::AppleDictationEngine(SpeechRecognizer *recognizer, AudioInputService *audio, QObject *parent)
    : DictationEngine(parent), m_recognizerService(recognizer), m_audio(audio)
{
    // The recogniser is kept only if it supports the system locale or en_US; otherwise
    // m_speechRecognizer stays null and every start reports engineNotReady.
    setupRecognizer();
}

AppleDictationEngine::~AppleDictationEngine()
{
    // Stops the capture and cancels the request, which after a successful start is also the task.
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
    co_return m_audio && m_audio->hasInputDevice();
}

QCoro::Task<std::optional<DictationError>> AppleDictationEngine::startRecording()
{
    // A second start while recording reports no error and keeps the running recording.
    if (m_isRecording) {
        co_return std::nullopt;
    }
    QPointer<AppleDictationEngine> self(this);
    const bool speechAllowed = co_await checkSpeechRecognitionPermission();
    if (!self) {
        // The engine was destroyed during the permission check, so no recording can start.
        co_return DictationError(DictationError::Code::engineNotReady);
    }
    if (!speechAllowed) {
        co_return DictationError(DictationError::Code::speechRecognitionPermissionDenied);
    }
    const bool microphoneAllowed = co_await checkMicrophonePermission();
    if (!self) {
        co_return DictationError(DictationError::Code::engineNotReady);
    }
    if (!microphoneAllowed) {
        co_return DictationError(DictationError::Code::microphonePermissionDenied);
    }
    if (!m_speechRecognizer || !m_speechRecognizer->isAvailable()) {
        co_return DictationError(DictationError::Code::engineNotReady);
    }
    // A task left over from an earlier recording, for example one whose stop is still waiting, is
    // cancelled here. The pending stop sees m_isRecording set again afterwards and leaves this
    // recording alone.
    if (m_recognitionTask) {
        m_speechRecognizer->cancelTask(m_recognitionTask);
        m_recognitionTask = 0;
    }
    m_recognitionRequest = m_speechRecognizer->startTask();
    if (!m_recognitionRequest) {
        co_return DictationError::recordingFailed(u"Unable to create recognition request"_qs);
    }
    // Each recording gets a new capture, which replaces the one a previous stop kept until it
    // finished.
    m_audioEngine = m_audio->createInput();
    if (!m_audioEngine) {
        abandonStart();
        co_return DictationError::audioEngineError(u"Failed to create audio engine"_qs);
    }
    // The capture feeds whatever request is current when its samples arrive.
    connect(m_audioEngine.get(), &AudioInput::samplesCaptured, this, [this](const QByteArray &pcm) {
        if (m_speechRecognizer && m_recognitionRequest) {
            m_speechRecognizer->appendAudio(m_recognitionRequest, pcm);
        }
    });
    QString startError;
    if (!m_audioEngine->start(&startError)) {
        abandonStart();
        co_return DictationError::audioEngineError(u"Failed to start audio engine: "_qs + startError);
    }
    // The task id is set last, so results are accepted only once the capture has really started.
    m_fullTranscription.clear();
    m_recognitionTask = m_recognitionRequest;
    m_isRecording = true;
    co_return std::nullopt;
}

void AppleDictationEngine::abandonStart()
{
    // A failed start leaves neither a recognition task nor a capture behind.
    if (m_speechRecognizer && m_recognitionRequest) {
        m_speechRecognizer->cancelTask(m_recognitionRequest);
    }
    // Zeroing the id stops the result and error handlers from matching the dropped request.
    m_recognitionRequest = 0;
    m_audioEngine.reset();
}

QCoro::Task<> AppleDictationEngine::stopRecording()
{
    if (!m_isRecording) {
        co_return;
    }
    // Cleared before the wait so a start during it can be recognised afterwards.
    m_isRecording = false;
    if (m_audioEngine) {
        m_audioEngine->stop();
        m_audioEngine->disconnect(this);
    }
    const quint64 request = m_recognitionRequest;
    if (m_speechRecognizer && request) {
        m_speechRecognizer->endAudio(request);
    }
    QPointer<AppleDictationEngine> self(this);
    // Time for the recogniser's last result.
    co_await QCoro::sleepFor(100ms);
    if (!self) {
        co_return;
    }
    // A start may have run during the wait (it ended our task); its recording is not ours to end.
    if (m_isRecording) {
        co_return;
    }
    // The task is cancelled only after the wait. Whatever text came last, partial or final, goes
    // out as the final text, and an empty text produces no call.
    if (m_speechRecognizer && m_recognitionTask) {
        m_speechRecognizer->cancelTask(m_recognitionTask);
    }
    m_recognitionTask = 0;
    if (!m_fullTranscription.isEmpty()) {
        callFinalText(m_fullTranscription);
    }
    m_recognitionRequest = 0;
    m_audioEngine.reset();
    m_fullTranscription.clear();
}

void AppleDictationEngine::handleResult(quint64 task, const QString &text, bool isFinal)
{
    // Id 0 never matches, and results from an earlier task are dropped. Each accepted result
    // replaces the stored text rather than adding to it.
    if (!task || task != m_recognitionTask) {
        return;
    }
    m_fullTranscription = text;
    callPartialText(text);
    if (isFinal) {
        callFinalText(text);
    }
}

void AppleDictationEngine::handleError(quint64 task, const QString &message)
{
    // Errors are accepted for the request as well, so failures reported before the task id is set
    // are still delivered.
    if (!task || (task != m_recognitionTask && task != m_recognitionRequest)) {
        return;
    }
    callError(DictationError::transcriptionFailed(message));
}
