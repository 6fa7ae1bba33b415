list(APPEND CORE_SOURCES appstate.h appstate.cpp)
