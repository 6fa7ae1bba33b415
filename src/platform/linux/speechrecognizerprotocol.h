#pragma once

#include <QtGlobal>

// The frame kinds spoken between ProcessSpeechRecognizer and SpeechRecognizerHost. Task ids are
// Tavlen's; numbers are 8 bytes, text is UTF-8 to the end of the payload. Byte counts and offsets
// are of the task's whole audio, also when a process is given only its end after another died;
// texts hold what was recognised from the start's offset on.
namespace SpeechRecognizerProtocol
{
enum Kind : quint8 {
    // To the recogniser process.
    load = 1, // no payload
    start = 2, // task, optional: the offset in the task's audio where the audio given starts
    audio = 3, // task, 16 kHz mono signed 16-bit samples
    end = 4, // task
    cancel = 5, // task
    // From it.
    loaded = 16, // 1 byte: 1 loaded, 0 not
    result = 17, // task, 1 byte: 1 final, 0 partial, text
    error = 18, // task, message
    ended = 19, // task
    taken = 20, // task, bytes of its audio worked through
    settled = 21, // task, bytes of its audio the text is settled up to, that text
};
}
