tavlen_add_test(tst_dictionarymanager SOURCES text/tst_dictionarymanager.cpp LIBS tavlen_text tavlen_textplugin Qt6::Qml)
