#pragma once

#include "dictationengine.h"
#include "recordinglevels.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>

class AudioInput;
class AudioInputService;
class SpeechRecognizer;

// The engine on the system's speech recogniser. It captures the microphone itself (a new
// capture for every recording) and streams partial texts; the final text goes out at stop,
// once the recogniser has taken every captured sample, or with what it recognised so far when
// the recogniser stops answering (reported as an error that says how much of what was said is
// missing) or a quit cannot wait any longer.
class AppleDictationEngine : public DictationEngine
{
    Q_OBJECT
public:
    static inline const QString name = u"Apple Dictation"_qs;
    // The payload of the error a capture that ends while recording reports.
    static inline const QString microphoneStoppedMessage = u"The microphone stopped working."_qs;
    // The payload of the error a stop reports when the recogniser went silent on the recording.
    static inline const QString recognizerStoppedAnsweringMessage = u"The speech recognizer stopped answering"_qs;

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
    // Closes the held capture at once, also one still opening, and drops what it recorded, unheard.
    void closeCapture();
    // A capture opened ahead of the recording runs (or ran) and is held.
    bool hasOpenCapture() const;
    QCoro::Task<bool> checkSpeechRecognitionPermission();
    QCoro::Task<bool> checkMicrophonePermission();

    // A stop waits for the recogniser's final text as long as it works on the recording (reports
    // audio taken or a new result), however far behind it runs on a loaded machine, or a
    // replacement loads its model for it (the recogniser bounds that load itself; one load per
    // stop: a recogniser whose every replacement hangs in its load would hold the stop load after
    // load); one silent this long otherwise has stopped answering. Longer than the recogniser
    // process's own hang bound (5 s) plus a loaded replacement's first report, so a hung process
    // is found and replaced before the stop gives up on it.
    static constexpr std::chrono::milliseconds stalledRecognizerTimeout { 15000 };

    // Quitting: a stop, running or to come, waits for the recogniser no longer than `deadline`,
    // then cancels the recognition and hands over the text so far.
    void finishStopsBy(QDeadlineTimer deadline) override;
    // For tests: how long a stop waits on a silent recogniser.
    void setStalledRecognizerTimeout(std::chrono::milliseconds timeout);

Q_SIGNALS:
    // The stop's wait for the recogniser is over (see StopWait).
    void stopWaitSettled();

private:
    // Why the stop's wait for the recogniser ended.
    enum class StopWait { none, waiting, ended, stalled, cutShort };
    // The one replacement's load a stop does not count as silence.
    enum class LoadHold { none, holding, spent };

    void setupRecognizer();
    void abandonStart();
    void handleResult(quint64 task, const QString &text, bool isFinal);
    void handleEnded(quint64 task);
    void handleAudioTaken(quint64 task, qint64 bytes);
    void handleLoadingFor(quint64 task, bool loading);
    void recognizerProgressed();
    void settleStopWait(StopWait outcome);
    QString stoppedAnsweringMessage() const;
    void handleError(quint64 task, const QString &message);
    void handleCaptureFailure();
    DictationError captureStartError(const QString &message) const;
    void listenToCapture();
    void giveAudio(const QByteArray &pcm);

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
    // The task a stop waits on, and how that wait stands.
    quint64 m_stoppingTask = 0;
    StopWait m_stopWait = StopWait::none;
    qint64 m_lastTaken = -1;
    LoadHold m_loadHold = LoadHold::none;
    QElapsedTimer m_stopClock;
    // Of the running recording: the audio given to the recogniser, and the furthest it got.
    RecordingLevels m_audioGiven;
    qint64 m_furthestTaken = 0;
    QTimer m_stallTimer;
    QTimer m_deadlineTimer;
    QDeadlineTimer m_stopDeadline { QDeadlineTimer::Forever };
    // Written and read on the GUI thread only: results arrive there.
    QString m_fullTranscription;
};
