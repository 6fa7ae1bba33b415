list(APPEND FAKES_SOURCES fakespeechrecognizer.h fakeaudioinputservice.h)
