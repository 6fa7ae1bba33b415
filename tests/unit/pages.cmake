tavlen_add_test(tst_promptspages SOURCES pages/tst_promptspages.cpp LIBS tavlen_pages tavlen_fakes)
tavlen_add_test(tst_aimodelsview SOURCES pages/tst_aimodelsview.cpp dictation/fakedictationengine.h
    LIBS tavlen_app tavlen_pages tavlen_pagesplugin tavlen_core tavlen_coreplugin tavlen_dictation tavlen_dictationplugin tavlen_fakes
         Qt6::Quick Qt6::QuickTest)
