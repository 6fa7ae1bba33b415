#pragma once

#include "platform/audioinputservice.h"

#include <QPointer>
#include <utility>

class FakeAudioInput : public AudioInput
{
    Q_OBJECT
public:
    using AudioInput::AudioInput;

    QCoro::Task<std::optional<QString>> start() override
    {
        if (!startError.isEmpty()) {
            co_return startError;
        }
        running = true;
        co_return std::nullopt;
    }
    void stop() override
    {
        running = false;
        // Samples still on their way when the capture stops go out before stop returns.
        if (!held.isEmpty()) {
            Q_EMIT samplesCaptured(std::exchange(held, {}));
        }
    }

    QString startError;
    QByteArray held;
    bool running = false;
};

class FakeAudioInputService : public AudioInputService
{
    Q_OBJECT
public:
    using AudioInputService::AudioInputService;

    QCoro::Task<bool> hasInputDevice() override
    {
        ++deviceChecks;
        co_return hasDevice;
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
