# Qt Quick Test of the views (tests/qml/tst_*.qml) through one harness with the fakes.
tavlen_add_test(tst_qml SOURCES tst_qml.cpp
    LIBS tavlen_core tavlen_coreplugin tavlen_fakes Qt6::QuickTest Qt6::Quick)
target_compile_definitions(tst_qml PRIVATE QUICK_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}/tests/qml")
