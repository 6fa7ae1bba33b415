#pragma once

#include "dictationengine.h"

#include <QPointer>
#include <chrono>
#include <memory>

class AudioInput;
class AudioInputService;
class SpeechRecognizer;

// The engine on the system's speech recogniser. It captures the microphone itself (a new
// capture for every recording) and streams partial texts; the final text goes out at stop,
// once the recogniser has taken every captured sample.
class AppleDictationEngine : public DictationEngine
{
    Q_OBJECT
public:
    static inline const QString name = u"Apple Dictation"_qs;
    // The payload of the error a capture that ends while recording reports.
    static inline const QString microphoneStoppedMessage = u"The microphone stopped working."_qs;

    // `recognizer` and `audio` must outlive the engine.
    AppleDictationEngine(SpeechRecognizer *recognizer, AudioInputService *audio, QObject *parent = nullptr);
    ~AppleDictationEngine() override;

    QCoro::Task<std::optional<DictationError>> startRecording() override;
    QCoro::Task<> stopRecording() override;
    bool isRecording() const override;
    QString engineName() const override;

    // Opens the microphone ahead of the recording (at the press): what it records is held, and
    // the next startRecording hands it to the recogniser before anything recorded later. Done
    // once the capture runs or could not start; startRecording then fails as its own start would.
    QCoro::Task<> openCapture();
    // The held capture records no more (a stop before the recording began); what it recorded
    // stays for startRecording.
    void endHeldCapture();
    // Closes the held capture and drops what it recorded, unheard.
    void closeCapture();
    // A capture opened ahead of the recording runs (or ran) and is held.
    bool hasOpenCapture() const;
    QCoro::Task<bool> checkSpeechRecognitionPermission();
    QCoro::Task<bool> checkMicrophonePermission();

    // A recogniser that never ends its task must not hold a stop for ever. Generous: on a loaded
    // machine the recogniser can run seconds behind the speaker, and its final is the text.
    static constexpr std::chrono::milliseconds finalResultTimeout { 20000 };

Q_SIGNALS:
    // The recogniser has ended a task (with or without text).
    void recognitionEnded(quint64 task);

private:
    void setupRecognizer();
    void abandonStart();
    void handleResult(quint64 task, const QString &text, bool isFinal);
    void handleEnded(quint64 task);
    void handleError(quint64 task, const QString &message);
    void handleCaptureFailure();
    void listenToCapture();

    bool m_isRecording = false;
    QPointer<SpeechRecognizer> m_recognizerService;
    AudioInputService *m_audio;
    std::unique_ptr<AudioInput> m_audioEngine;
    // The capture opened ahead of the recording, once it runs, and what it has recorded. While
    // it opens, its opening owns it (`m_openingCapture`): a close then leaves it to that.
    std::unique_ptr<AudioInput> m_heldCapture;
    AudioInput *m_openingCapture = nullptr;
    QByteArray m_heldAudio;
    bool m_heldCaptureEnded = false;
    bool m_heldCaptureFailed = false; // it ended by itself while held
    std::optional<QString> m_heldCaptureError; // it did not start
    QPointer<SpeechRecognizer> m_speechRecognizer; // none: no recogniser for the locale
    quint64 m_recognitionRequest = 0;
    quint64 m_recognitionTask = 0;
    quint64 m_endedTask = 0; // the last task the recogniser ended
    // Written and read on the GUI thread only: results arrive there.
    QString m_fullTranscription;
};
