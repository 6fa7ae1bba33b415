#pragma once

#include "audioinputservice.h"

// Captures of the system's default audio input.
class QtAudioInputService : public AudioInputService
{
    Q_OBJECT
public:
    using AudioInputService::AudioInputService;

    bool hasInputDevice() const override;
    std::unique_ptr<AudioInput> createInput() override;
};
