# The account views' test driver (Tavlen.Test AccountDriver); moc must see the added header.
target_sources(tst_qml PRIVATE accounttestdriver.h)
