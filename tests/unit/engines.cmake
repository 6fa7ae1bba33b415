tavlen_add_test(tst_dictationtypes SOURCES dictation/tst_dictationtypes.cpp LIBS tavlen_dictation)
tavlen_add_test(tst_dictationmanager SOURCES dictation/tst_dictationmanager.cpp dictation/fakedictationengine.h
    LIBS tavlen_dictation tavlen_fakes)
