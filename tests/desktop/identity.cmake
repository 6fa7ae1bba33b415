# Tests that talk to the Firebase Authentication emulator: tests/peers/with-auth-emulator.sh
# starts it around the test binary (FIREBASE_AUTH_EMULATOR_HOST) and stops it by process id.
# OIDC_PROVIDER: tests/peers/with-oidc-provider.sh also starts an OpenID Connect provider
# (TAVLEN_OAUTH_ISSUER) whose client is the one the build gives the binary.
function(tavlen_add_auth_emulator_test name)
    cmake_parse_arguments(ARG "OIDC_PROVIDER" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE tavlen_testsupport Qt6::Test ${ARG_LIBS})
    set(command bash ${PROJECT_SOURCE_DIR}/tests/peers/with-auth-emulator.sh $<TARGET_FILE:${name}>)
    if(ARG_OIDC_PROVIDER)
        get_property(info GLOBAL PROPERTY TAVLEN_IDENTITY_INFO_FILE)
        set(command bash ${PROJECT_SOURCE_DIR}/tests/peers/with-oidc-provider.sh ${info} ${command})
    endif()
    add_test(NAME ${name} COMMAND ${command})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS desktop RUN_SERIAL TRUE TIMEOUT ${ARG_TIMEOUT} SKIP_RETURN_CODE 77
        ENVIRONMENT "QT_QML_OUTPUT_DIRECTORY=${CMAKE_BINARY_DIR}/qml;TAVLEN_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAVLEN_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

tavlen_add_auth_emulator_test(tst_firebaseidentityservice SOURCES tst_firebaseidentityservice.cpp
    LIBS tavlen_platform Qt6::Gui)

# Rewriting another application's selection through the installed launcher entry's action.
tavlen_add_auth_emulator_test(tst_rewriteselection TIMEOUT 240 SOURCES tst_rewriteselection.cpp tavlenbinary.h
    texttarget.h LIBS Qt6::Gui Qt6::DBus)
add_dependencies(tst_rewriteselection tavlen tavlen-browser-address)

# Dictations through the binary with the rewrite on: the backend asks for an update, or stalls
# while the user logs out.
tavlen_add_auth_emulator_test(tst_appdictationbackend TIMEOUT 300 SOURCES tst_appdictationbackend.cpp accountstore.h
    tavlenbinary.h tavlenprofile.h texttarget.h LIBS tavlen_core tavlen_fakes tavlen_platform Qt6::Gui Qt6::Network)
add_dependencies(tst_appdictationbackend tavlen)
