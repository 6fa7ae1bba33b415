list(APPEND TEXT_SOURCES rewriteoverlay.h servicemanager.h servicemanager.cpp)
find_package(Qt6 REQUIRED COMPONENTS Concurrent)
target_link_libraries(tavlen_text PUBLIC Qt6::Concurrent)
