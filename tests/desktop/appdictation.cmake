# Whole dictations through the real binary, one start per row (about 4 min in all).
tavlen_add_test(tst_appdictation DESKTOP TIMEOUT 480 SOURCES tst_appdictation.cpp tavlenbinary.h tavlenprofile.h texttarget.h ownaudioserver.h
    LIBS tavlen_core tavlen_dictation tavlen_text tavlen_stats tavlen_fakes Qt6::Gui)
add_dependencies(tst_appdictation tavlen)
