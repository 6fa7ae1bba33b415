tavlen_add_test(tst_appstate SOURCES core/tst_appstate.cpp LIBS tavlen_core)
tavlen_add_test(tst_rootviewmodel SOURCES app/tst_rootviewmodel.cpp LIBS tavlen_app)
tavlen_add_test(tst_navigationmodel SOURCES app/tst_navigationmodel.cpp LIBS tavlen_app tavlen_fakes)
tavlen_add_test(tst_mainwindowviews SOURCES app/tst_mainwindowviews.cpp
    LIBS tavlen_app tavlen_appplugin tavlen_core tavlen_coreplugin tavlen_fakes Qt6::Quick Qt6::QuickTest)
tavlen_add_test(tst_singleinstance SOURCES app/tst_singleinstance.cpp LIBS tavlen_app Qt6::DBus)
