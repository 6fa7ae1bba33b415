# Each page's drawn texts against what a screen reader finds on the AT-SPI bus; the pages run in
# a window of the test's own over the QML tests' services.
tavlen_add_test(tst_pagetexts DESKTOP TIMEOUT 180
    SOURCES tst_pagetexts.cpp ${PROJECT_SOURCE_DIR}/tests/qml/qmltestservices.h
        ${PROJECT_SOURCE_DIR}/tests/qml/accounttestdriver.h ${PROJECT_SOURCE_DIR}/tests/fakes/fakepreview.h
        ${PROJECT_SOURCE_DIR}/tests/unit/dictation/fakedictationengine.h
    LIBS tavlen_core tavlen_coreplugin tavlen_dictation tavlen_dictationplugin tavlen_text tavlen_textplugin
         tavlen_stats tavlen_statsplugin tavlen_pages tavlen_pagesplugin tavlen_onboarding tavlen_onboardingplugin
         tavlen_account tavlen_accountplugin tavlen_fakes Qt6::Quick Qt6::QuickControls2 Qt6::QuickTest)
target_include_directories(tst_pagetexts PRIVATE ${PROJECT_SOURCE_DIR}/tests/qml ${PROJECT_SOURCE_DIR}/tests/unit/dictation)
