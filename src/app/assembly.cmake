list(APPEND APP_SOURCES
    dependencycontainer.h dependencycontainer.cpp
    insertionselectionpaster.h insertionselectionpaster.cpp
    platformbackends.h
    rewriteselection.h rewriteselection.cpp
    startuptask.h startuptask.cpp
    tavlenapp.h tavlenapp.cpp
)
target_link_libraries(tavlen_app PUBLIC tavlen_account tavlen_dictation tavlen_dictationplugin tavlen_text
    tavlen_textplugin tavlen_stats tavlen_statsplugin tavlen_pages tavlen_pagesplugin tavlen_onboarding
    tavlen_onboardingplugin tavlen_accountplugin Qt6::DBus)
