# The software updater and the Help menu (with the About panel and the update result).
list(APPEND CORE_SOURCES
    softwareupdater.h softwareupdater.cpp
    helpmenucommands.h helpmenucommands.cpp
)
list(APPEND CORE_QML_FILES HelpMenu.qml AboutPanel.qml UpdateDialog.qml)
target_link_libraries(tavlen_core PUBLIC Qt6::Network Qt6::QuickControls2)
