list(APPEND FAKES_SOURCES fakeidentityservice.h)
