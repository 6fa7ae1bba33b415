tavlen_add_test(tst_browseraddress DESKTOP SOURCES tst_browseraddress.cpp LIBS tavlen_text Qt6::Gui TIMEOUT 90)
add_dependencies(tst_browseraddress tavlen-browser-address)
