list(APPEND FAKES_SOURCES fakegooglesigninclient.h)
