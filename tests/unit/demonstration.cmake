tavlen_add_test(tst_demonstration SOURCES onboarding/tst_demonstration.cpp ../fakes/fakepreview.h
    LIBS tavlen_onboarding tavlen_core tavlen_fakes)
