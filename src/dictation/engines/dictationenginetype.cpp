/*
 * Builds and compares the engine choice a dictation uses. The named constructors fix the kind, and
 * the Apple kind also carries a model that equality and the analytics value never read.
 */
#include "dictationenginetype.h"

#include "whisperdictationengine.h"

DictationEngineType::DictationEngineType(Kind kind, ModelDownloadManager::WhisperModel model)
    : m_kind(kind), m_model(model)
{ }

DictationEngineType DictationEngineType::whisper(ModelDownloadManager::WhisperModel model)
{
    return DictationEngineType(Kind::whisper, model);
}

DictationEngineType DictationEngineType::appleDictation()
{
    // The model argument is fixed so that every Apple value is built alike; operator== does not
    // compare it.
    return DictationEngineType(Kind::appleDictation, ModelDownloadManager::WhisperModel::lightweight);
}

DictationEngineType::Kind DictationEngineType::kind() const
{
    return m_kind;
}

bool DictationEngineType::isWhisper() const
{
    return m_kind == Kind::whisper;
}

ModelDownloadManager::WhisperModel DictationEngineType::model() const
{
    return m_model;
}

QString DictationEngineType::analyticsValue() const
{
    if (m_kind == Kind::appleDictation) {
        return u"apple_dictation"_qs;
    }
    // Whisper values give the engine name in lower case, an underscore, then the model; any model
    // other than lightweight is reported as "high_accuracy".
    const QString prefix = whisperEngineName.toLower() + u'_';
    return prefix
        + (m_model == ModelDownloadManager::WhisperModel::lightweight ? u"lightweight"_qs : u"high_accuracy"_qs);
}

bool DictationEngineType::operator==(const DictationEngineType &other) const
{
    // Two Apple values are equal whatever their models; two Whisper values must also share the
    // model.
    return m_kind == other.m_kind && (m_kind == Kind::appleDictation || m_model == other.m_model);
}
