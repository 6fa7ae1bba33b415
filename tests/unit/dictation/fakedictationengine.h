#pragma once

#include "dictation/engines/dictationengine.h"

#include <QPointer>
#include <chrono>
#include <qcoro/qcorotimer.h>
#include <utility>

// An engine that records calls and starts or fails as the test says.
class FakeDictationEngine : public DictationEngine
{
    Q_OBJECT
public:
    explicit FakeDictationEngine(QString name, QObject *parent = nullptr)
        : DictationEngine(parent), m_name(std::move(name))
    { }

    QCoro::Task<std::optional<DictationError>> startRecording() override
    {
        ++startCalls;
        if (startDelayMs > 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(startDelayMs));
        }
        if (recording) {
            co_return std::nullopt;
        }
        if (startError) {
            co_return startError;
        }
        recording = true;
        co_return std::nullopt;
    }
    // Like a real engine, it hands over its final text during its stop, after a turn of the
    // event loop, before the stop returns.
    QCoro::Task<> stopRecording() override
    {
        ++stopCalls;
        // Like the real engines: a stop while idle returns at once and hands over nothing.
        if (!std::exchange(recording, false)) {
            co_return;
        }
        if (stopDelayMs > 0) {
            QPointer<FakeDictationEngine> self(this);
            co_await QCoro::sleepFor(std::chrono::milliseconds(stopDelayMs));
            // The test may have torn the engine down meanwhile.
            if (!self) {
                co_return;
            }
        }
        if (!finalTextOnStop.isEmpty()) {
            Q_EMIT finalText(finalTextOnStop);
        }
    }
    bool isRecording() const override
    {
        return recording;
    }
    QString engineName() const override
    {
        return m_name;
    }

    void sendPartial(const QString &text)
    {
        Q_EMIT partialText(text);
    }
    void sendFinal(const QString &text)
    {
        Q_EMIT finalText(text);
    }
    void sendError(const DictationError &error)
    {
        Q_EMIT errorOccurred(error);
    }

    std::optional<DictationError> startError;
    int startDelayMs = 0;
    int stopDelayMs = 10;
    QString finalTextOnStop; // the text the stop delivers, if any
    int startCalls = 0;
    int stopCalls = 0;
    bool recording = false;

private:
    QString m_name;
};
