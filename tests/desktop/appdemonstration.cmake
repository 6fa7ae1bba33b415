# The first-run demonstration through the real binary, with a local backend answering the preview.
tavlen_add_test(tst_appdemonstration DESKTOP TIMEOUT 150 SOURCES tst_appdemonstration.cpp tavlenbinary.h tavlenprofile.h
    LIBS tavlen_core tavlen_fakes Qt6::Gui Qt6::Network)
add_dependencies(tst_appdemonstration tavlen)
