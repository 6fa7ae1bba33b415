tavlen_add_test(tst_audiomanager SOURCES dictation/tst_audiomanager.cpp dictation/fakedictationengine.h
    LIBS tavlen_dictation tavlen_dictationplugin tavlen_fakes Qt6::Quick)
