list(APPEND FAKES_SOURCES fakeanalyticstimer.h)
