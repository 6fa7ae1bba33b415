/*
 * Runs the two delayed model steps of start-up. Each returns without effect unless a runtime is
 * given and runs on this processor. The download step leaves the decision to download to the
 * download manager; the preload step reuses the manager's engine, or creates a lightweight "en"
 * engine parented to the manager, and then hands it to the preload runner.
 */
#include "startuptask.h"

#include "dictation/engines/dictationmanager.h"
#include "dictation/engines/whisperdictationengine.h"
#include "dictation/engines/whisperpreload.h"
#include "dictation/modeldownloadmanager.h"
#include "dictation/whispermodeldownloadmanager.h"
#include "platform/whisperruntime.h"

#include <QLoggingCategory>

namespace
{
Q_LOGGING_CATEGORY(lcStartup, "tavlen.app")

bool whisperRunsHere(const WhisperRuntime *runtime)
{
    // A null runtime counts as not running here.
    return runtime && runtime->runsOnThisProcessor();
}
}

void startWhisperModelDownload(WhisperModelDownloadManager *downloads, WhisperRuntime *runtime)
{
    if (!whisperRunsHere(runtime)) {
        qCInfo(lcStartup) << "Whisper does not run on this processor: its model is neither downloaded nor loaded";
        return;
    }
    if (downloads) {
        downloads->startDownloadIfNeeded();
    }
}

void preloadWhisperEngine(DictationManager *manager, WhisperRuntime *runtime, WhisperPreload *preload)
{
    if (!manager || !preload || !whisperRunsHere(runtime)) {
        return;
    }
    DictationEngine *engine = manager->whisperEngine();
    if (!engine) {
        engine
            = new WhisperDictationEngine(ModelDownloadManager::WhisperModel::lightweight, u"en"_qs, runtime, manager);
        manager->setWhisperEngine(engine);
    }
    // Leaves the flag clear also when the engine is not a Whisper engine or is gone.
    preload->run(QPointer<WhisperDictationEngine>(qobject_cast<WhisperDictationEngine *>(engine)));
}
