# Start-up time and memory of the tavlen binary with a fresh profile (needs the test desktop).
if(TARGET tavlen_testsupport)
    pkg_check_modules(XCB_BENCH REQUIRED IMPORTED_TARGET xcb)
    add_executable(bench_startup bench_startup.cpp)
    target_include_directories(bench_startup PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(bench_startup PRIVATE tavlen_core tavlen_onboarding tavlen_fakes tavlen_testsupport
        PkgConfig::XCB_BENCH)
    add_dependencies(bench_startup tavlen)
endif()
