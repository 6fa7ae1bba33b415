tavlen_add_test(tst_permissionscreen DESKTOP TIMEOUT 180 SOURCES tst_permissionscreen.cpp tavlenbinary.h LIBS Qt6::Gui Qt6::DBus)
add_dependencies(tst_permissionscreen tavlen)
