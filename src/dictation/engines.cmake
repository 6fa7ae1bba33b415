# The recognition engines, the engine manager and the Whisper model download.
list(APPEND DICTATION_SOURCES
    dictationerror.h dictationerror.cpp
    dictationengine.h
    appledictationengine.h appledictationengine.cpp
    modeldownloadmanager.h modeldownloadmanager.cpp
    whisperdictationengine.h whisperdictationengine.cpp
    whisperpreload.h whisperpreload.cpp
    whispermodeldownloadmanager.h whispermodeldownloadmanager.cpp
    dictationenginetype.h dictationenginetype.cpp
    dictationmanager.h dictationmanager.cpp
)
target_compile_definitions(tavlen_dictation PRIVATE TAVLEN_WHISPER_REPOSITORY="${TAVLEN_WHISPER_REPOSITORY}")
