list(APPEND TEXT_SOURCES servicemanager.h servicemanager.cpp)
