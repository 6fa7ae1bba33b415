#pragma once

#include "dictationengine.h"

#include <QPointer>
#include <memory>

class AudioInput;
class AudioInputService;
class SpeechRecognizer;

// The engine on the system's speech recogniser. It captures the microphone itself (a new
// capture for every recording) and streams partial texts; the final text goes out at stop.
class AppleDictationEngine : public DictationEngine
{
    Q_OBJECT
public:
    static inline const QString name = u"Apple Dictation"_qs;

    // `recognizer` and `audio` must outlive the engine.
    AppleDictationEngine(SpeechRecognizer *recognizer, AudioInputService *audio, QObject *parent = nullptr);
    ~AppleDictationEngine() override;

    QCoro::Task<std::optional<DictationError>> startRecording() override;
    QCoro::Task<> stopRecording() override;
    bool isRecording() const override;
    QString engineName() const override;

    QCoro::Task<bool> checkSpeechRecognitionPermission();
    QCoro::Task<bool> checkMicrophonePermission();

private:
    void setupRecognizer();
    void abandonStart();
    void handleResult(quint64 task, const QString &text, bool isFinal);
    void handleError(quint64 task, const QString &message);

    bool m_isRecording = false;
    QPointer<SpeechRecognizer> m_recognizerService;
    AudioInputService *m_audio;
    std::unique_ptr<AudioInput> m_audioEngine;
    QPointer<SpeechRecognizer> m_speechRecognizer; // none: no recogniser for the locale
    quint64 m_recognitionRequest = 0;
    quint64 m_recognitionTask = 0;
    // Written and read on the GUI thread only: results arrive there.
    QString m_fullTranscription;
};
