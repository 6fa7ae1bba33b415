# Dictation end to end with every real part.
tavlen_add_test(tst_dictationsession DESKTOP TIMEOUT 90 SOURCES tst_dictationsession.cpp texttarget.h
    LIBS tavlen_dictation tavlen_dictationplugin tavlen_fakes Qt6::Widgets)
