/*
 * Builds engine errors from a code and an optional payload and turns them into the text shown to
 * the user. The named constructors cover the codes that carry a message; the other codes are built
 * through the public constructor and describe themselves with fixed sentences.
 */
#include "dictationerror.h"

DictationError::DictationError(Code code, QString payload) : m_code(code), m_payload(std::move(payload))
{ }

DictationError DictationError::modelLoadFailed(const QString &message)
{
    return DictationError(Code::modelLoadFailed, message);
}

DictationError DictationError::modelDownloadFailed(const QString &message)
{
    return DictationError(Code::modelDownloadFailed, message);
}

DictationError DictationError::recordingFailed(const QString &message)
{
    return DictationError(Code::recordingFailed, message);
}

DictationError DictationError::transcriptionFailed(const QString &message)
{
    return DictationError(Code::transcriptionFailed, message);
}

DictationError DictationError::audioEngineError(const QString &message)
{
    return DictationError(Code::audioEngineError, message);
}

DictationError::Code DictationError::code() const
{
    return m_code;
}

QString DictationError::payload() const
{
    return m_payload;
}

// Only the five codes with a payload append it after a prefix; the others return fixed text and
// ignore any payload. Example: recordingFailed with "The microphone stopped working." yields
// "Recording failed: The microphone stopped working."
QString DictationError::errorDescription() const
{
    switch (m_code) {
    case Code::modelLoadFailed:
        return u"Failed to load speech model: "_qs + m_payload;
    case Code::modelDownloadFailed:
        return u"Failed to download speech model: "_qs + m_payload;
    case Code::recordingFailed:
        return u"Recording failed: "_qs + m_payload;
    case Code::transcriptionFailed:
        return u"Transcription failed: "_qs + m_payload;
    case Code::audioEngineError:
        return u"Audio engine error: "_qs + m_payload;
    case Code::microphonePermissionDenied:
        return u"No microphone found. Connect or switch on a microphone and try again."_qs;
    case Code::speechRecognitionPermissionDenied:
        return u"The speech model could not be loaded. Install the pocketsphinx-en-us package and try again."_qs;
    case Code::modelNotAvailable:
        return u"Speech model not available. Please download required model."_qs;
    case Code::engineNotReady:
        return u"Dictation engine not ready. Please try again."_qs;
    case Code::memoryPressure:
        return u"Low memory. Please close other apps and try again."_qs;
    case Code::unsupportedPlatform:
        return u"Whisper dictation is not available on this processor."_qs;
    case Code::microphoneNotAnswering:
        return u"The microphone is not answering. Try again in a moment."_qs;
    }
    // Every enumerator has a case above, so control reaches this only for a value outside the
    // enum, such as one cast from an integer; a new code needs its own case here.
    Q_UNREACHABLE();
}
