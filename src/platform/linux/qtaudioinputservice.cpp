#include "qtaudioinputservice.h"

#include "qtaudioinput.h"

#include <QMediaDevices>

bool QtAudioInputService::hasInputDevice() const
{
    // With no audio server Qt lists no input.
    return !QMediaDevices::defaultAudioInput().isNull();
}

std::unique_ptr<AudioInput> QtAudioInputService::createInput()
{
    return std::make_unique<QtAudioInput>(QMediaDevices::defaultAudioInput());
}
