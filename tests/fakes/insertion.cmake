list(APPEND FAKES_SOURCES fakeaccessibilityservice.h fakesynthetickeyboard.h fakeclipboardservice.h
    dictationservices.h)
