# The home page of the real binary: seeded statistics, and today's figures after a dictation.
tavlen_add_test(tst_apphome DESKTOP TIMEOUT 120 SOURCES tst_apphome.cpp tavlenbinary.h tavlenprofile.h texttarget.h
    LIBS tavlen_core tavlen_stats tavlen_onboarding tavlen_fakes Qt6::Gui)
add_dependencies(tst_apphome tavlen)
