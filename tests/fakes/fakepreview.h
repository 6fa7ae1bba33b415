/*
 * The Q_PROPERTY declarations expose the fields to QML, so tests steer the fake from there, and
 * reset() restores the defaults between tests. function() builds the preview callback that the
 * onboarding demonstration calls.
 */
#pragma once

#include "core/modeltypes.h"
#include "onboarding/onboardingdemo.h"
#include "onboarding/useronboardingmanager.h"

#include <QCoro/QCoroTimer>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <stdexcept>

// Stands in for the enhancement preview: records every text sent, answers after a delay with
// the set results, or fails. Each request takes the next of `delays` (then `delayMs`).
class FakePreview : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool fail MEMBER fail)
    Q_PROPERTY(int delayMs MEMBER delayMs)
    Q_PROPERTY(QVariantList delays MEMBER delays)
    Q_PROPERTY(QVariantMap results MEMBER results)
    Q_PROPERTY(QStringList texts MEMBER texts)

public:
    bool fail = false;
    int delayMs = 10;
    QVariantList delays;
    QVariantMap results;
    QStringList texts;

    Q_INVOKABLE void reset()
    {
        fail = false;
        delayMs = 10;
        delays.clear();
        results.clear();
        texts.clear();
    }
    Q_INVOKABLE int count() const
    {
        return int(texts.size());
    }

    OnboardingDemo::PreviewFunction function()
    {
        // The lambda captures this, so the FakePreview must outlive every call to the function.
        return [this](QString text) -> QCoro::Task<Demonstration::Results> {
            texts.append(text);
            // A request reads delays, fail and results when it starts, so changing them while it
            // sleeps affects only later requests; for example, delays [50, 0] give 50 ms, then 0
            // ms, then delayMs.
            const int delay = delays.isEmpty() ? delayMs : delays.takeFirst().toInt();
            const bool failing = fail;
            const auto answer = UserOnboardingManager::contextResultsFromMap(results);
            co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
            if (failing) {
                throw std::runtime_error("preview failed");
            }
            co_return answer;
        };
    }
};
