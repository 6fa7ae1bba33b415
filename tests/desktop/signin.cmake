# The binary's account against the Firebase Authentication emulator (tavlen_add_auth_emulator_test
# comes from identity.cmake).
tavlen_add_auth_emulator_test(tst_appaccount TIMEOUT 240 SOURCES tst_appaccount.cpp accountstore.h tavlenbinary.h
    LIBS tavlen_platform Qt6::Gui)
add_dependencies(tst_appaccount tavlen)

# Google sign-in of the binary through a stand-in browser, a real OpenID Connect provider and the
# emulator: a denial, a forged redirect, and the Google user after a restart.
tavlen_add_auth_emulator_test(tst_appgooglesignin OIDC_PROVIDER TIMEOUT 240 SOURCES tst_appgooglesignin.cpp accountstore.h
    tavlenbinary.h tavlenprofile.h LIBS tavlen_core tavlen_onboarding tavlen_fakes tavlen_platform Qt6::Gui)
add_dependencies(tst_appgooglesignin tavlen)
