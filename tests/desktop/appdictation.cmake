# A whole dictation through the real binary.
tavlen_add_test(tst_appdictation DESKTOP TIMEOUT 90 SOURCES tst_appdictation.cpp tavlenbinary.h texttarget.h
    LIBS tavlen_core tavlen_text tavlen_stats tavlen_fakes Qt6::Gui)
add_dependencies(tst_appdictation tavlen)
