/*
 * Maps each WhisperModel to its model id on the hub and back. It also turns a model or an id into
 * the folder under the user's Documents location, asking WhisperRuntime with the repository set at
 * build time. whisperModel finds its enum by scanning allWhisperModels, so it never matches a
 * value left out of that list.
 */
#include "modeldownloadmanager.h"

#include "platform/whisperruntime.h"

#include <QStandardPaths>

namespace ModelDownloadManager
{
QString rawValue(WhisperModel model)
{
    switch (model) {
    case WhisperModel::lightweight:
        return u"openai_whisper-small"_qs;
    case WhisperModel::highAccuracy:
        return u"openai_whisper-large-v3-turbo"_qs;
    }
    Q_UNREACHABLE();
}

std::optional<WhisperModel> whisperModel(const QString &value)
{
    for (const WhisperModel model : allWhisperModels()) {
        if (rawValue(model) == value) {
            return model;
        }
    }
    // An unknown or empty id gives no model rather than a default one.
    return std::nullopt;
}

QList<WhisperModel> allWhisperModels()
{
    return { WhisperModel::lightweight, WhisperModel::highAccuracy };
}

QString whisperModelRepository()
{
    return QStringLiteral(TAVLEN_WHISPER_REPOSITORY);
}

QString modelFolder(const QString &modelId)
{
    return WhisperRuntime::modelFolder(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), whisperModelRepository(), modelId);
}

QString modelFolder(WhisperModel model)
{
    return modelFolder(rawValue(model));
}
}
