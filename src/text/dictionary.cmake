list(APPEND TEXT_SOURCES
    dictionaryentry.h dictionaryentry.cpp
    dictionarymanager.h dictionarymanager.cpp
)
