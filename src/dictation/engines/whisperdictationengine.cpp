/*
 * Runs on-device Whisper for one model and an optional language. loadModel builds the pipeline
 * from the model's folder or by download, and stopRecording hands over to transcribe, which reads
 * the recorded file, runs the pipeline and reports only through signals. A QPointer taken before
 * each await tells whether the engine was destroyed while it waited, and then no member is
 * touched.
 */
#include "whisperdictationengine.h"

#include "platform/audiofile.h"

#include <QDir>
#include <QFile>

WhisperDictationEngine::WhisperDictationEngine(ModelDownloadManager::WhisperModel modelType,
    std::optional<QString> targetLanguage, WhisperRuntime *runtime, QObject *parent)
    : DictationEngine(parent), m_modelType(modelType), m_targetLanguage(std::move(targetLanguage)), m_runtime(runtime)
{ }

QCoro::Task<std::optional<DictationError>> WhisperDictationEngine::startRecording()
{
    // Already recording counts as success; otherwise the start fails.
    if (m_isRecording) {
        co_return std::nullopt;
    }
    // No Whisper inference runs on this processor.
    co_return DictationError(DictationError::Code::unsupportedPlatform);
}

QCoro::Task<> WhisperDictationEngine::stopRecording()
{
    if (!m_isRecording) {
        co_return;
    }
    // Cleared before the await, so a second stop during transcription returns at once.
    m_isRecording = false;
    Q_EMIT partialText(u"Transcribing..."_qs);
    co_await transcribe();
}

bool WhisperDictationEngine::isRecording() const
{
    return m_isRecording;
}

QString WhisperDictationEngine::engineName() const
{
    return whisperEngineName;
}

ModelDownloadManager::WhisperModel WhisperDictationEngine::modelType() const
{
    return m_modelType;
}

std::optional<QString> WhisperDictationEngine::targetLanguage() const
{
    return m_targetLanguage;
}

bool WhisperDictationEngine::isModelLoaded() const
{
    return m_whisperPipeline != nullptr;
}

QCoro::Task<std::optional<DictationError>> WhisperDictationEngine::loadModel()
{
    if (m_whisperPipeline) {
        co_return std::nullopt;
    }
    if (!m_runtime) {
        co_return DictationError::modelLoadFailed(u"The Whisper runtime is not available"_qs);
    }
    QPointer<WhisperDictationEngine> self(this);
    const QString modelId = ModelDownloadManager::rawValue(m_modelType);
    const QString folder = ModelDownloadManager::modelFolder(modelId);
    WhisperLoadResult result;
    const QDir dir(folder);
    // A folder that exists but holds nothing, hidden files included, is treated as absent and the
    // model is downloaded.
    if (dir.exists() && !dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty()) {
        result = co_await m_runtime->loadFromFolder(folder, WhisperLoadOptions {});
    } else {
        WhisperLoadOptions options;
        options.download = true;
        options.verbose = true;
        options.debugLogging = true;
        result = co_await m_runtime->downloadAndLoad(modelId, ModelDownloadManager::whisperModelRepository(), options);
    }
    if (!self) {
        co_return DictationError::modelLoadFailed(u"The engine is gone"_qs);
    }
    // Only a pipeline is stored; a failure leaves it null, so the next call tries to load again.
    if (!result.pipeline) {
        co_return DictationError::modelLoadFailed(result.error);
    }
    m_whisperPipeline = result.pipeline;
    co_return std::nullopt;
}

WhisperDecodingOptions WhisperDictationEngine::decodingOptions() const
{
    WhisperDecodingOptions options; // the defaults are this engine's values
    options.language = m_targetLanguage;
    return options;
}

void WhisperDictationEngine::forgetRecordedFile()
{
    if (!m_recordedFileURL.isEmpty()) {
        QFile::remove(m_recordedFileURL); // a failure to delete is ignored
    }
    // Cleared even when deletion fails, so the same file is never transcribed twice.
    m_recordedFileURL.clear();
}

QCoro::Task<> WhisperDictationEngine::transcribe()
{
    // Every failure is reported through errorOccurred; the task itself returns nothing to its
    // caller.
    if (!m_whisperPipeline || m_recordedFileURL.isEmpty() || !m_runtime) {
        Q_EMIT errorOccurred(
            DictationError::transcriptionFailed(u"Missing "_qs + whisperEngineName + u" or recorded file"_qs));
        co_return;
    }
    QPointer<WhisperDictationEngine> self(this);
    // Read before the await, so a bad file is reported and deleted without reaching the runtime.
    const AudioFileSamples audio = readAudioFile(m_recordedFileURL);
    if (!audio.error.isEmpty()) {
        Q_EMIT errorOccurred(DictationError::transcriptionFailed(audio.error));
        forgetRecordedFile();
        co_return;
    }
    const WhisperTranscriptionResult result
        = co_await m_runtime->transcribe(m_whisperPipeline, audio.samples, decodingOptions());
    if (!self) {
        co_return;
    }
    if (!result.error.isEmpty()) {
        Q_EMIT errorOccurred(DictationError::transcriptionFailed(result.error));
        forgetRecordedFile();
        co_return;
    }
    // Only the first text is used, trimmed; no text at all still emits finalText with an empty
    // string.
    const QString text = result.texts.isEmpty() ? QString() : result.texts.first().trimmed();
    Q_EMIT finalText(text);
    forgetRecordedFile();
}
