# The settings page: the shortcut rules, the recorder model and the key mapping it reads.
tavlen_add_test(tst_shortcutrules SOURCES pages/tst_shortcutrules.cpp LIBS tavlen_pages)
tavlen_add_test(tst_shortcutrecordermodel SOURCES pages/tst_shortcutrecordermodel.cpp
    LIBS tavlen_pages tavlen_platform tavlen_fakes Qt6::Quick)
tavlen_add_test(tst_speechpermissioncheck SOURCES pages/tst_speechpermissioncheck.cpp
    LIBS tavlen_pages tavlen_dictation tavlen_fakes Qt6::Quick)
