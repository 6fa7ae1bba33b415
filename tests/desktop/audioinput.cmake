tavlen_add_test(tst_pulseaudioinput DESKTOP SOURCES tst_pulseaudioinput.cpp ownaudioserver.h LIBS tavlen_platform TIMEOUT 90)
