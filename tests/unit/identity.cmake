tavlen_add_test(tst_propertylist SOURCES platform/tst_propertylist.cpp LIBS tavlen_platform)
target_compile_definitions(tst_propertylist PRIVATE TAVLEN_EXPECTED_VERSION="${PROJECT_VERSION}")
