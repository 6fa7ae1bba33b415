tavlen_add_test(tst_appwindow DESKTOP TIMEOUT 120 SOURCES tst_appwindow.cpp
    LIBS tavlen_app tavlen_appplugin tavlen_core tavlen_coreplugin Qt6::Gui Qt6::Quick)
add_dependencies(tst_appwindow tavlen)
add_dependencies(tst_appwindow x11grabholder)
