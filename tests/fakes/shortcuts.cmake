list(APPEND FAKES_SOURCES fakeglobalshortcutservice.h)
