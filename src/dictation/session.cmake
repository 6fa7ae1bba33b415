# The dictation session controller and its finishing pipeline.
find_package(Qt6 REQUIRED COMPONENTS Concurrent)
list(APPEND DICTATION_SOURCES dictationsession.h audiomanager.h audiomanager.cpp
    dictationpermissions.h dictationpermissions.cpp
    sessionoverlay.h sessionoverlay.cpp
    sessionfinisher.h sessionfinisher.cpp)
# Defined later in src/; CMake resolves the names at generate time.
target_link_libraries(tavlen_dictation PUBLIC tavlen_text tavlen_stats Qt6::Concurrent)
