list(APPEND APP_SOURCES
    rootviewmodel.h rootviewmodel.cpp
    navigationmodel.h navigationmodel.cpp
    singleinstance.h singleinstance.cpp
)
list(APPEND APP_QML_FILES
    RootView.qml
    ContentView.qml
    SidebarView.qml
    SidebarRow.qml
    HelpMenuItem.qml
    AppLogo.qml
)
target_link_libraries(tavlen_app PUBLIC Qt6::DBus)
