#pragma once

class DictationManager;
class WhisperModelDownloadManager;
class WhisperPreload;
class WhisperRuntime;

// The model work of the delayed start-up task runs only where the runtime runs on this
// processor: elsewhere the model would cost the user hundreds of megabytes for nothing. A model
// folder already on disk is used as it is.
void startWhisperModelDownload(WhisperModelDownloadManager *downloads, WhisperRuntime *runtime);

// Gives the engine manager a Whisper engine for the lightweight model when it has none and
// loads its model in the background, with `preload`'s flag set until the load has ended on
// every path. The engine is made on the GUI thread, where the manager reads it; the load
// itself awaits the runtime without blocking.
void preloadWhisperEngine(DictationManager *manager, WhisperRuntime *runtime, WhisperPreload *preload);
