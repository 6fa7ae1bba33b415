# Dictation end to end with every real part; offline and backend rows in two binaries.
foreach(variant offline backend)
    tavlen_add_test(tst_dictationsession_${variant} DESKTOP TIMEOUT 90 SOURCES tst_dictationsession.cpp texttarget.h
        LIBS tavlen_dictation tavlen_dictationplugin tavlen_fakes Qt6::Widgets)
endforeach()
target_compile_definitions(tst_dictationsession_backend PRIVATE TAVLEN_SESSION_BACKEND)
