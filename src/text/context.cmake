list(APPEND TEXT_SOURCES
    appcontextdetector.h appcontextdetector.cpp
)
