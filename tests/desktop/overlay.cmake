tavlen_add_test(tst_overlaydesktop DESKTOP SOURCES tst_overlaydesktop.cpp
    LIBS tavlen_dictation tavlen_dictationplugin tavlen_fakes Qt6::Quick TIMEOUT 60)
