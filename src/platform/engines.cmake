# Audio capture, the speech recogniser on PocketSphinx, the Whisper runtime, audio files.
pkg_check_modules(PS REQUIRED pocketsphinx)
pkg_check_modules(SNDFILE REQUIRED sndfile samplerate)
pkg_check_modules(PULSE REQUIRED libpulse)
find_package(Qt6 REQUIRED COMPONENTS Concurrent)
list(APPEND PLATFORM_SOURCES
    audioinput.h audioinputservice.h speechrecognizer.h whisperruntime.h audiofile.h
    linux/pulseaudioconnection.h linux/pulseaudioconnection.cpp
    linux/pulseaudioinput.h linux/pulseaudioinput.cpp
    linux/pulseaudioinputservice.h linux/pulseaudioinputservice.cpp
    linux/pocketsphinxrecognizer.h linux/pocketsphinxrecognizer.cpp
    linux/hubwhisperruntime.h linux/hubwhisperruntime.cpp
    linux/sndfileaudiofile.cpp
)
target_include_directories(tavlen_platform PRIVATE ${PS_INCLUDE_DIRS} ${SNDFILE_INCLUDE_DIRS} ${PULSE_INCLUDE_DIRS})
target_link_libraries(tavlen_platform PUBLIC ${PS_LINK_LIBRARIES} ${SNDFILE_LINK_LIBRARIES}
    PRIVATE ${PULSE_LINK_LIBRARIES} Qt6::Concurrent)
