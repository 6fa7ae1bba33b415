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
