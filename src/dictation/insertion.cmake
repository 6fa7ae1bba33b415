# Text insertion into other applications.
list(APPEND DICTATION_SOURCES accessibilitymanager.h accessibilitymanager.cpp)
