#pragma once

#include "platform/audioinputservice.h"

#include <QPointer>
#include <QTimer>
#include <functional>
#include <qcoro/qcorosignal.h>
#include <utility>

class FakeAudioInput : public AudioInput
{
    Q_OBJECT
public:
    using AudioInput::AudioInput;

    QCoro::Task<std::optional<QString>> start() override
    {
        if (reconnect) {
            QPointer<FakeAudioInput> self(this);
            const bool connected = co_await reconnect();
            if (!self) {
                co_return QStringLiteral("closed while it opened");
            }
            if (!connected) {
                co_return QStringLiteral("The audio server is not connected");
            }
        }
        if (!startError.isEmpty()) {
            if (notAnswered) {
                notAnswered();
            }
            co_return startError;
        }
        if (holdStart) {
            // An audio server that does not make the stream: the start ends with a stop.
            opening = true;
            co_await qCoro(this, &FakeAudioInput::openingEnded);
            co_return QStringLiteral("closed while it opened");
        }
        running = true;
        if (!firstSamples.isEmpty()) {
            Q_EMIT samplesCaptured(firstSamples);
        }
        co_return std::nullopt;
    }
    // The device or the audio system goes away while recording.
    void fail(const QString &message)
    {
        running = false;
        Q_EMIT failed(message);
    }
    void stop() override
    {
        running = false;
        if (std::exchange(opening, false)) {
            // Its start ends later, as a real one does, not inside the caller's stop.
            QTimer::singleShot(0, this, &FakeAudioInput::openingEnded);
        }
        // Samples still on their way when the capture stops go out before stop returns.
        if (!held.isEmpty()) {
            Q_EMIT samplesCaptured(std::exchange(held, {}));
        }
    }

    // Set when the connection had ended by its creation: its start connects anew first.
    std::function<QCoro::Task<bool>()> reconnect;
    QString startError;
    // Set when the server took the connection but did not answer this start in time.
    std::function<void()> notAnswered;
    QByteArray firstSamples; // captured as soon as it runs
    QByteArray held;
    bool holdStart = false; // start() waits until stop()
    bool opening = false; // a held start waits
    bool running = false;

Q_SIGNALS:
    void openingEnded();
};

class FakeAudioInputService : public AudioInputService
{
    Q_OBJECT
public:
    using AudioInputService::AudioInputService;

    QCoro::Task<bool> hasInputDevice() override
    {
        ++deviceChecks;
        const bool answered = co_await attemptConnection();
        co_return answered &&hasDevice;
    }
    void releaseCheck()
    {
        holdCheck = false;
        Q_EMIT checkReleased();
    }
    bool isNotAnswering() const override
    {
        return lastCheckNotAnswering;
    }
    void stopConnecting() override
    {
        stoppedConnecting = true;
        Q_EMIT checkReleased();
    }
    std::unique_ptr<AudioInput> createInput() override
    {
        auto input = std::make_unique<FakeAudioInput>();
        if (!connected) {
            input->reconnect = [service = QPointer(this)] {
                return reconnect(service);
            };
        }
        input->startError = nextStartError;
        if (nextStartNotAnswered) {
            input->notAnswered = [service = QPointer(this)] {
                if (service) {
                    service->lastCheckNotAnswering = true;
                }
            };
        }
        nextStartNotAnswered = false;
        input->firstSamples = firstSamples;
        input->holdStart = holdStarts;
        nextStartError.clear();
        inputs << input.get();
        return input;
    }

    // One attempt to reach the audio system, by a check or a capture that connects anew; it
    // ends as not answered once connecting has stopped.
    QCoro::Task<bool> attemptConnection()
    {
        ++connectionAttempts;
        if (holdCheck && !stoppedConnecting) {
            // An audio system that has not answered yet: done when the test lets it.
            co_await qCoro(this, &FakeAudioInputService::checkReleased);
        }
        lastCheckNotAnswering = !answers || stoppedConnecting;
        connected = connected || !lastCheckNotAnswering;
        co_return !lastCheckNotAnswering;
    }

    bool hasDevice = true;
    bool holdCheck = false; // attempts wait for releaseCheck()
    bool answers = true; // false: the audio system is there but did not answer the check
    bool lastCheckNotAnswering = false;
    // False: the connection has ended, and the next capture connects anew as it starts.
    bool connected = true;
    bool stoppedConnecting = false;
    int connectionAttempts = 0; // by checks and by captures
    QString nextStartError; // the next capture fails to start with this message
    bool nextStartNotAnswered = false; // ... because the server did not answer it in time
    QByteArray firstSamples; // what every capture records as soon as it runs
    bool holdStarts = false; // no capture opens until it is stopped
    mutable int deviceChecks = 0;
    QList<QPointer<FakeAudioInput>> inputs;

Q_SIGNALS:
    void checkReleased();

private:
    static QCoro::Task<bool> reconnect(QPointer<FakeAudioInputService> service)
    {
        if (!service) {
            co_return false;
        }
        co_return co_await service->attemptConnection();
    }
};
