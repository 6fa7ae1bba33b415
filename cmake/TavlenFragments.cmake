# Each area of a folder keeps its sources in a fragment file of its own (<folder>/<area>.cmake)
# that appends to the folder's lists; the folder's CMakeLists.txt includes every fragment.
# tavlen_include_fragments([TARGET]): with a target, its moc step also reruns when a fragment
# changes (Ninja would otherwise keep a stale moc list after a fragment adds a header).
macro(tavlen_include_fragments)
    file(GLOB _tavlen_fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
    list(SORT _tavlen_fragments)
    foreach(_fragment ${_tavlen_fragments})
        include(${_fragment})
    endforeach()
    if(${ARGC} GREATER 0)
        set_property(TARGET ${ARGV0} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS
            ${_tavlen_fragments} ${CMAKE_CURRENT_LIST_FILE})
    endif()
endmacro()
