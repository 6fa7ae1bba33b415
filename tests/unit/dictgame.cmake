tavlen_add_test(tst_dictionarypagemodel SOURCES pages/tst_dictionarypagemodel.cpp LIBS tavlen_pages tavlen_text)
tavlen_add_test(tst_comparisongame SOURCES pages/tst_comparisongame.cpp dictation/fakedictationengine.h
    LIBS tavlen_pages tavlen_dictation tavlen_dictationplugin tavlen_fakes Qt6::Quick)
