# Time from insertText to readable text in real targets (needs the test desktop).
if(TARGET tavlen_testsupport)
    add_executable(bench_insertion bench_insertion.cpp)
    target_include_directories(bench_insertion PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(bench_insertion PRIVATE tavlen_dictation tavlen_testsupport Qt6::Test)
    add_dependencies(bench_insertion qt_text_target)
endif()
