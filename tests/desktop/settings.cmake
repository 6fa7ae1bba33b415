# The settings page through the real binary: recording the shortcut with real keys.
tavlen_add_test(tst_appsettings DESKTOP TIMEOUT 300 SOURCES tst_appsettings.cpp tavlenbinary.h tavlenprofile.h texttarget.h
    LIBS tavlen_core tavlen_platform tavlen_fakes Qt6::Gui)
add_dependencies(tst_appsettings tavlen x11grabholder)
