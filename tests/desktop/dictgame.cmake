# The dictionary page and the comparison game in the real binary.
tavlen_add_test(tst_dictionarygamepages DESKTOP TIMEOUT 180 SOURCES tst_dictionarygamepages.cpp tavlenbinary.h tavlenprofile.h
    texttarget.h LIBS tavlen_core tavlen_text tavlen_pages tavlen_fakes Qt6::Gui)
add_dependencies(tst_dictionarygamepages tavlen)
