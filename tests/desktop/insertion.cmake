# Text insertion into real GTK and Qt fields on the test desktop.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(qt_text_target ${PROJECT_SOURCE_DIR}/tests/fixtures/targets/qt_text_target.cpp)
target_link_libraries(qt_text_target PRIVATE Qt6::Widgets Qt6::Qml Qt6::Quick)
add_executable(clipboard_peer ${PROJECT_SOURCE_DIR}/tests/fixtures/targets/clipboard_peer.cpp)
target_link_libraries(clipboard_peer PRIVATE Qt6::Gui)
tavlen_add_test(tst_insertion DESKTOP TIMEOUT 300 SOURCES tst_insertion.cpp desktopaccessibility.h texttarget.h
    clipboardpeer.h chromiumfield.h LIBS tavlen_dictation tavlen_text Qt6::DBus)
add_dependencies(tst_insertion qt_text_target clipboard_peer)
tavlen_add_test(tst_noaccessibilitybus DESKTOP SOURCES tst_noaccessibilitybus.cpp desktopaccessibility.h texttarget.h
    LIBS tavlen_dictation)
