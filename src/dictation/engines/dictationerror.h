#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// The errors of the recognition engines. The description is the user-facing text.
class DictationError
{
    Q_GADGET
    Q_PROPERTY(Code code READ code CONSTANT FINAL)
    Q_PROPERTY(QString errorDescription READ errorDescription CONSTANT FINAL)

public:
    enum class Code {
        modelLoadFailed,
        modelDownloadFailed,
        recordingFailed,
        transcriptionFailed,
        audioEngineError,
        microphonePermissionDenied,
        speechRecognitionPermissionDenied,
        modelNotAvailable,
        engineNotReady,
        memoryPressure,
        unsupportedPlatform,
        // The audio server runs but did not answer in time: the microphone may well be there.
        microphoneNotAnswering,
    };
    Q_ENUM(Code)

    DictationError() = default;
    explicit DictationError(Code code, QString payload = {});

    static DictationError modelLoadFailed(const QString &message);
    static DictationError modelDownloadFailed(const QString &message);
    static DictationError recordingFailed(const QString &message);
    static DictationError transcriptionFailed(const QString &message);
    static DictationError audioEngineError(const QString &message);

    Code code() const;
    // The text carried by the cases with a payload; empty for the others.
    QString payload() const;
    QString errorDescription() const;

    bool operator==(const DictationError &) const = default;

private:
    Code m_code = Code::engineNotReady;
    QString m_payload;
};
Q_DECLARE_METATYPE(DictationError)
