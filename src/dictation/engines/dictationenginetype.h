#pragma once

#include "dictation/modeldownloadmanager.h"

#include <QMetaType>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// Which engine a dictation uses: the Whisper engine with a model, or the system recogniser.
class DictationEngineType
{
    Q_GADGET
    QML_VALUE_TYPE(dictationEngineType)
    Q_PROPERTY(Kind kind READ kind CONSTANT FINAL)
    Q_PROPERTY(ModelDownloadManager::WhisperModel model READ model CONSTANT FINAL)
    Q_PROPERTY(QString analyticsValue READ analyticsValue CONSTANT FINAL)

public:
    enum class Kind {
        whisper,
        appleDictation,
    };
    Q_ENUM(Kind)

    DictationEngineType() = default;
    static DictationEngineType whisper(ModelDownloadManager::WhisperModel model);
    static DictationEngineType appleDictation();

    Kind kind() const;
    bool isWhisper() const;
    // Meaningful for the Whisper kind only.
    ModelDownloadManager::WhisperModel model() const;
    // The "engine_type" of the analytics events.
    QString analyticsValue() const;

    bool operator==(const DictationEngineType &other) const;

private:
    DictationEngineType(Kind kind, ModelDownloadManager::WhisperModel model);

    Kind m_kind = Kind::whisper;
    ModelDownloadManager::WhisperModel m_model = ModelDownloadManager::WhisperModel::lightweight;
};
Q_DECLARE_METATYPE(DictationEngineType)
