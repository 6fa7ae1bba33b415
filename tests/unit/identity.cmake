tavlen_add_test(tst_buildinfo SOURCES platform/tst_buildinfo.cpp LIBS tavlen_platform)
target_compile_definitions(tst_buildinfo PRIVATE TAVLEN_EXPECTED_VERSION="${PROJECT_VERSION}")
