# The comparison game's view runs over a fake engine.
target_sources(tst_qml PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit/dictation/fakedictationengine.h)
target_include_directories(tst_qml PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit/dictation)
