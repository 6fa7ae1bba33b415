# Dictations in a row in offline mode: shortcut to listening, stop to text in a GTK3 field
# (direct write) and a Qt Quick field (paste), with the parts of the stop (needs the test desktop).
if(TARGET tavlen_testsupport)
    find_package(Qt6 REQUIRED COMPONENTS Widgets)
    add_executable(bench_session bench_session.cpp)
    target_include_directories(bench_session PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(bench_session PRIVATE tavlen_dictation tavlen_dictationplugin tavlen_fakes tavlen_testsupport Qt6::Test Qt6::Widgets)
    if(TARGET qt_text_target)
        add_dependencies(bench_session qt_text_target)
    endif()
endif()
