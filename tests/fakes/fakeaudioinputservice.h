#pragma once

#include "platform/audioinputservice.h"

#include <QPointer>

class FakeAudioInput : public AudioInput
{
    Q_OBJECT
public:
    using AudioInput::AudioInput;

    bool start(QString *error) override
    {
        if (!startError.isEmpty()) {
            *error = startError;
            return false;
        }
        running = true;
        return true;
    }
    void stop() override
    {
        running = false;
    }

    QString startError;
    bool running = false;
};

class FakeAudioInputService : public AudioInputService
{
    Q_OBJECT
public:
    using AudioInputService::AudioInputService;

    bool hasInputDevice() const override
    {
        ++deviceChecks;
        return hasDevice;
    }
    std::unique_ptr<AudioInput> createInput() override
    {
        auto input = std::make_unique<FakeAudioInput>();
        input->startError = nextStartError;
        nextStartError.clear();
        inputs << input.get();
        return input;
    }

    bool hasDevice = true;
    QString nextStartError; // the next capture fails to start with this message
    mutable int deviceChecks = 0;
    QList<QPointer<FakeAudioInput>> inputs;
};
