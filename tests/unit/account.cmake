# The account view model over the fake identity service and Google sign-in client.
tavlen_add_test(tst_authviewmodel SOURCES account/tst_authviewmodel.cpp LIBS tavlen_account tavlen_core tavlen_fakes Qt6::Gui)
