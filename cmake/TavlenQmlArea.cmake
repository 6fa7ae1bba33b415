# tavlen_add_qml_area(TARGET URI uri [SOURCES ...] [QML_FILES ...] [RESOURCES ...] [LIBS ...]
#                     [DEPENDENCIES ...]): a folder's static library with its QML module under
# /qt/qml. Mark QML singletons (QT_QML_SINGLETON_TYPE) before the call.
function(tavlen_add_qml_area target)
    cmake_parse_arguments(ARG "" "URI" "SOURCES;QML_FILES;RESOURCES;LIBS;DEPENDENCIES" ${ARGN})
    qt_add_library(${target} STATIC)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    set(dependencies)
    if(ARG_DEPENDENCIES)
        set(dependencies DEPENDENCIES ${ARG_DEPENDENCIES})
    endif()
    qt_add_qml_module(${target}
        URI ${ARG_URI}
        VERSION 1.0
        RESOURCE_PREFIX /qt/qml
        SOURCES ${ARG_SOURCES}
        QML_FILES ${ARG_QML_FILES}
        RESOURCES ${ARG_RESOURCES}
        ${dependencies}
    )
endfunction()
