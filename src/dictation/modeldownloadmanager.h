#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The namespace of the Whisper models.
namespace ModelDownloadManager
{
Q_NAMESPACE
QML_ELEMENT

// The model ids of the published Whisper model family on the model hub.
enum class WhisperModel {
    lightweight,
    highAccuracy,
};
Q_ENUM_NS(WhisperModel)

QString rawValue(WhisperModel model);
std::optional<WhisperModel> whisperModel(const QString &rawValue);
QList<WhisperModel> allWhisperModels();

// The hub repository holding the model ids (a build setting).
QString whisperModelRepository();
// Documents/huggingface/models/<owner>/<name>/<model id>, where the runtime's download with
// its default location puts the model.
QString modelFolder(const QString &modelId);
QString modelFolder(WhisperModel model);
}
