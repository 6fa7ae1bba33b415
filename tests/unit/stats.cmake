tavlen_add_test(tst_statsmanager SOURCES stats/tst_statsmanager.cpp LIBS tavlen_stats)
tavlen_add_test(tst_timesavedtext SOURCES stats/tst_timesavedtext.cpp LIBS tavlen_stats)
