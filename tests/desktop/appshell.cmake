tavlen_add_test(tst_appwindow DESKTOP TIMEOUT 120 SOURCES tst_appwindow.cpp tavlenbinary.h LIBS Qt6::Gui Qt6::DBus)
add_dependencies(tst_appwindow tavlen)
add_dependencies(tst_appwindow x11grabholder)
