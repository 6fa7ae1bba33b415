tavlen_add_test(tst_softwareupdater SOURCES core/tst_softwareupdater.cpp LIBS tavlen_core)
tavlen_add_test(tst_helpmenucommands SOURCES core/tst_helpmenucommands.cpp LIBS tavlen_core tavlen_coreplugin tavlen_fakes Qt6::Quick)
