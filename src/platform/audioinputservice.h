#pragma once

#include "audioinput.h"

#include <QObject>
#include <memory>
#include <qcoro/qcorotask.h>

// Makes captures of the default microphone. There is no microphone authorisation on this
// desktop: the microphone counts as authorised when an input device is available.
class AudioInputService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // May have to reach the audio system first: never holds the calling thread for it.
    virtual QCoro::Task<bool> hasInputDevice() = 0;
    // The last check found no device because the audio system did not answer in time (it
    // runs but is hung), not because it has no microphone.
    virtual bool isNotAnswering() const
    {
        return false;
    }
    // Quitting: nothing waits on the audio system any more. A connection attempt under way
    // ends at once as one the system did not answer, and no new one is made.
    virtual void stopConnecting()
    { }
    // A new, not yet started capture.
    virtual std::unique_ptr<AudioInput> createInput() = 0;
};
