# Each area of a folder keeps its sources in a fragment file of its own (<folder>/<area>.cmake)
# that appends to the folder's lists; the folder's CMakeLists.txt includes every fragment.
macro(tavlen_include_fragments)
    file(GLOB _tavlen_fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
    list(SORT _tavlen_fragments)
    foreach(_fragment ${_tavlen_fragments})
        include(${_fragment})
    endforeach()
endmacro()
