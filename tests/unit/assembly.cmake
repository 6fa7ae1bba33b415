tavlen_add_test(tst_dependencycontainer SOURCES app/tst_dependencycontainer.cpp LIBS tavlen_app tavlen_fakes)
tavlen_add_test(tst_startuptask SOURCES app/tst_startuptask.cpp dictation/fakedictationengine.h dictation/scratchhome.h LIBS tavlen_app tavlen_fakes)
tavlen_add_test(tst_servicemanager SOURCES text/tst_servicemanager.cpp LIBS tavlen_text tavlen_dictation tavlen_fakes Qt6::DBus)
