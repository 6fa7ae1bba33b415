tavlen_add_test(tst_useronboardingmanager SOURCES onboarding/tst_useronboardingmanager.cpp
    LIBS tavlen_onboarding tavlen_core tavlen_fakes)
