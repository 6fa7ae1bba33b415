#pragma once

#include "dictation/modeldownloadmanager.h"
#include "dictationengine.h"
#include "platform/whisperruntime.h"

#include <QPointer>

// The name of the Whisper engine family: the engine's name, the error domain of its
// transcription errors and the first word of its analytics names.
inline const QString whisperEngineName = u"Whisper"_qs;

// The engine on the on-device Whisper runtime. It loads one model (from the model folder, or by
// download) and transcribes a recorded file in one pass. On this processor it cannot record:
// every start fails with unsupportedPlatform.
class WhisperDictationEngine : public DictationEngine
{
    Q_OBJECT
public:
    // `runtime` must outlive the engine.
    WhisperDictationEngine(ModelDownloadManager::WhisperModel modelType, std::optional<QString> targetLanguage,
        WhisperRuntime *runtime, QObject *parent = nullptr);

    QCoro::Task<std::optional<DictationError>> startRecording() override;
    QCoro::Task<> stopRecording() override;
    bool isRecording() const override;
    QString engineName() const override;

    // None on success or when loaded already; modelLoadFailed otherwise.
    QCoro::Task<std::optional<DictationError>> loadModel();
    // Reports through finalText or errorOccurred; never fails to its caller.
    QCoro::Task<> transcribe();

    ModelDownloadManager::WhisperModel modelType() const;
    std::optional<QString> targetLanguage() const;
    bool isModelLoaded() const;
    WhisperDecodingOptions decodingOptions() const;

private:
    void forgetRecordedFile();

    bool m_isRecording = false;
    std::shared_ptr<WhisperPipeline> m_whisperPipeline;
    QString m_recordedFileURL; // empty: none; set by a capture where recording is possible
    ModelDownloadManager::WhisperModel m_modelType;
    std::optional<QString> m_targetLanguage;
    QPointer<WhisperRuntime> m_runtime;
};
