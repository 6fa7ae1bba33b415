#pragma once

#include <QObject>
#include <chrono>
#include <functional>

class DictationManager;
class WhisperModelDownloadManager;
class WhisperPreload;
class WhisperRuntime;

// The application's start-up in its order; each step is the application's own action.
class StartupSequence : public QObject
{
    Q_OBJECT

public:
    struct Steps {
        std::function<void()> obtainUpdater;
        std::function<void()> configureIdentity;
        std::function<void()> startUpdater;
        std::function<void()> obtainAnalytics;
        std::function<void()> obtainSettingsAndEnableLoginItem;
        // The delayed start-up task, in this order.
        std::function<void()> startModelDownload;
        std::function<void()> preloadWhisperEngine;
    };

    static constexpr std::chrono::milliseconds startupTaskDelay { 500 };

    using QObject::QObject;

    // Runs the first five steps at once and the model work after the delay, on the GUI thread.
    void run(Steps steps);

Q_SIGNALS:
    void startupTaskFinished();
};

// The model work of the delayed start-up task runs only where the runtime runs on this
// processor: elsewhere the model would cost the user hundreds of megabytes for nothing. A model
// folder already on disk is used as it is.
void startWhisperModelDownload(WhisperModelDownloadManager *downloads, WhisperRuntime *runtime);

// Gives the engine manager a Whisper engine for the lightweight model when it has none and
// loads its model in the background, with `preload`'s flag set until the load has ended on
// every path. The engine is made on the GUI thread, where the manager reads it; the load
// itself awaits the runtime without blocking.
void preloadWhisperEngine(DictationManager *manager, WhisperRuntime *runtime, WhisperPreload *preload);
