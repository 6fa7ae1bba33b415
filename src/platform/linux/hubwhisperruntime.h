#pragma once

#include "whisperruntime.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QUrl>

class WhisperDownloadJob;

// The Whisper runtime of this desktop: fetches model folders from the model hub (base URL from
// HF_ENDPOINT) and "loads" a model by checking its folder. No Whisper inference exists for this
// processor, so transcription fails.
//
// A download goes into a temporary folder beside the model folder and is renamed into place
// only when every file arrived, so a model folder is complete or absent. One download of a
// folder runs at a time in the process; a second caller waits for it.
class HubWhisperRuntime : public WhisperRuntime
{
    Q_OBJECT
public:
    static inline const QString defaultEndpoint = QStringLiteral("https://huggingface.co");

    // `documentsDir` empty: the user's Documents folder.
    explicit HubWhisperRuntime(QString documentsDir = {}, QObject *parent = nullptr);
    ~HubWhisperRuntime() override;

    bool runsOnThisProcessor() const override;
    QCoro::Task<WhisperLoadResult> loadFromFolder(QString modelFolder, WhisperLoadOptions options) override;
    QCoro::Task<WhisperLoadResult> downloadAndLoad(
        QString model, QString repository, WhisperLoadOptions options) override;
    QCoro::Task<WhisperTranscriptionResult> transcribe(
        std::shared_ptr<WhisperPipeline> pipeline, QList<float> samples, WhisperDecodingOptions options) override;

    QString documentsDir() const;
    QUrl endpoint() const;

    // A remote file name may become a local path only when it stays inside the model folder.
    static bool isSafeRemotePath(const QString &path);

private:
    QCoro::Task<QString> download(QString model, QString repository, QString target);
    QCoro::Task<QString> downloadFile(QUrl url, QString localPath);

    QString m_documentsDir;
    QNetworkAccessManager m_network;
};
