# Each area of a folder keeps its sources in a fragment file of its own (<folder>/<area>.cmake)
# that appends to the folder's lists; the folder's CMakeLists.txt includes every fragment.
# tavlen_include_fragments([TARGET]): with a target, its moc step reruns whenever the target's
# source list changes (CMake 3.25 with Ninja otherwise keeps a stale moc list after a fragment
# adds a header, and the link fails on missing meta-objects).
macro(tavlen_include_fragments)
    file(GLOB _tavlen_fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
    list(SORT _tavlen_fragments)
    foreach(_fragment ${_tavlen_fragments})
        include(${_fragment})
    endforeach()
    if(${ARGC} GREATER 0)
        cmake_language(DEFER CALL _tavlen_refresh_autogen ${ARGV0})
    endif()
endmacro()

function(_tavlen_refresh_autogen target)
    get_target_property(sources ${target} SOURCES)
    string(SHA1 hash "${sources}")
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.sha1)
    set(previous "")
    if(EXISTS ${stamp})
        file(READ ${stamp} previous)
    endif()
    if(NOT previous STREQUAL hash)
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
        file(WRITE ${stamp} ${hash})
    endif()
endfunction()

# tavlen_add_qml_area(TARGET PREFIX URI LIBS ... [DEPENDENCIES ...]): a folder's static library
# with its QML module. The folder sets <PREFIX>_SOURCES, <PREFIX>_QML_FILES and
# <PREFIX>_RESOURCES first; its fragments append to them. A macro, so the fragments' variables
# stay visible to the folder.
macro(tavlen_add_qml_area target prefix uri)
    cmake_parse_arguments(_tavlen_area "" "" "LIBS;DEPENDENCIES" ${ARGN})
    qt_add_library(${target} STATIC)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${_tavlen_area_LIBS})
    tavlen_include_fragments(${target})
    set(_tavlen_area_dependencies)
    if(_tavlen_area_DEPENDENCIES)
        set(_tavlen_area_dependencies DEPENDENCIES ${_tavlen_area_DEPENDENCIES})
    endif()
    qt_add_qml_module(${target}
        URI ${uri}
        VERSION 1.0
        RESOURCE_PREFIX /qt/qml
        SOURCES ${${prefix}_SOURCES}
        QML_FILES ${${prefix}_QML_FILES}
        RESOURCES ${${prefix}_RESOURCES}
        ${_tavlen_area_dependencies}
    )
endmacro()
