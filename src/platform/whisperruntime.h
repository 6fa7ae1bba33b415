#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// Decoding options of one transcription; unset values leave the runtime's default.
struct WhisperDecodingOptions {
    bool verbose = false;
    QString task = QStringLiteral("transcribe");
    std::optional<QString> language;
    double temperature = 0.0;
    double temperatureIncrementOnFallback = 0.2;
    int temperatureFallbackCount = 5;
    int sampleLength = 224;
    int topK = 5;
    bool usePrefillPrompt = true;
    bool usePrefillCache = true;
    std::optional<bool> detectLanguage;
    bool skipSpecialTokens = true;
    bool withoutTimestamps = true;
    bool wordTimestamps = false;
    std::optional<double> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    QList<float> clipTimestamps;
    double windowClipTime = 1.0;
    std::optional<QList<int>> promptTokens;
    std::optional<QList<int>> prefixTokens;
    bool suppressBlank = true;
    std::optional<QList<int>> suppressTokens;
    double compressionRatioThreshold = 2.4;
    double logProbThreshold = -0.5;
    double firstTokenLogProbThreshold = -1.5;
    double noSpeechThreshold = 0.8;
    int concurrentWorkerCount = 4;
    std::optional<QString> chunkingStrategy;
};

// How a recogniser is made.
struct WhisperLoadOptions {
    bool download = false;
    bool load = true;
    bool prewarm = false;
    bool verbose = false;
    bool debugLogging = false; // the most detailed log level
    bool background = false; // a background transfer
};

// A loaded Whisper recogniser.
class WhisperPipeline
{
public:
    explicit WhisperPipeline(QString modelFolder) : m_modelFolder(std::move(modelFolder))
    { }
    QString modelFolder() const
    {
        return m_modelFolder;
    }

private:
    QString m_modelFolder;
};

struct WhisperLoadResult {
    std::shared_ptr<WhisperPipeline> pipeline; // none on failure
    QString error; // localized message of the failure
};

struct WhisperTranscriptionResult {
    QStringList texts; // one per result segment
    QString error; // set on failure
};

// The on-device Whisper recognition engine: makes recognisers from a local model folder or by
// downloading a model from the model hub, and transcribes samples.
class WhisperRuntime : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The folder where a download with the default location stores `model` of `repository`:
    // Documents/huggingface/models/<owner>/<name>/<model>.
    static QString modelFolder(const QString &documentsDir, const QString &repository, const QString &model)
    {
        return documentsDir + QStringLiteral("/huggingface/models/") + repository + QLatin1Char('/') + model;
    }

    // Whether Whisper inference runs on this processor at all. Where it does not, a model is of
    // no use: start-up neither downloads nor loads one.
    virtual bool runsOnThisProcessor() const = 0;
    virtual QCoro::Task<WhisperLoadResult> loadFromFolder(QString modelFolder, WhisperLoadOptions options) = 0;
    // Downloads into the default location (when the model is not there yet), then loads.
    virtual QCoro::Task<WhisperLoadResult> downloadAndLoad(
        QString model, QString repository, WhisperLoadOptions options)
        = 0;
    // 16 kHz mono samples.
    virtual QCoro::Task<WhisperTranscriptionResult> transcribe(
        std::shared_ptr<WhisperPipeline> pipeline, QList<float> samples, WhisperDecodingOptions options)
        = 0;
};
