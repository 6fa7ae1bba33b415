# Tests that talk to the Firebase Authentication emulator: tests/peers/with-auth-emulator.sh
# starts it around the test binary (FIREBASE_AUTH_EMULATOR_HOST) and stops it by process id.
function(tavlen_add_auth_emulator_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE tavlen_testsupport Qt6::Test ${ARG_LIBS})
    add_test(NAME ${name} COMMAND bash ${PROJECT_SOURCE_DIR}/tests/peers/with-auth-emulator.sh $<TARGET_FILE:${name}>)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS desktop RUN_SERIAL TRUE TIMEOUT ${ARG_TIMEOUT} SKIP_RETURN_CODE 77
        ENVIRONMENT "QT_QML_OUTPUT_DIRECTORY=${CMAKE_BINARY_DIR}/qml;TAVLEN_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAVLEN_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

tavlen_add_auth_emulator_test(tst_firebaseidentityservice SOURCES tst_firebaseidentityservice.cpp
    LIBS tavlen_platform Qt6::Gui)
