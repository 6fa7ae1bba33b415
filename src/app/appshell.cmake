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
    SymbolGlyph.qml
    AppLogo.qml
    placeholders/PlaceholderPage.qml
    placeholders/PlaceholderScreen.qml
    placeholders/HomeView.qml
    placeholders/SettingsView.qml
    placeholders/AIModelsView.qml
    placeholders/PromptsPageView.qml
    placeholders/DictionaryView.qml
    placeholders/ComparisonTestView.qml
    placeholders/HowToUseView.qml
    placeholders/PermissionsView.qml
    placeholders/LoginView.qml
    placeholders/UserProfileView.qml
)
target_link_libraries(tavlen_app PUBLIC Qt6::DBus)
