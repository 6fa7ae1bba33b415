#pragma once

#include "dictation/dictationengine.h"

#include <chrono>
#include <qcoro/qcorotimer.h>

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
    QCoro::Task<> stopRecording() override
    {
        ++stopCalls;
        recording = false;
        co_return;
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
        callPartialText(text);
    }
    void sendFinal(const QString &text)
    {
        callFinalText(text);
    }
    void sendError(const DictationError &error)
    {
        callError(error);
    }

    std::optional<DictationError> startError;
    int startDelayMs = 0;
    int startCalls = 0;
    int stopCalls = 0;
    bool recording = false;

private:
    QString m_name;
};
