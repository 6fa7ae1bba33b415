tavlen_add_test(tst_qtaudioinput DESKTOP SOURCES tst_qtaudioinput.cpp LIBS tavlen_platform Qt6::Multimedia TIMEOUT 60)
