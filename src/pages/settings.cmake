# The SettingsView page: recording mode, auto-stop time, the shortcut recorder with its rules,
# and the speech permission.
list(APPEND PAGES_SOURCES
    shortcutrules.h shortcutrules.cpp
    shortcutrecordermodel.h shortcutrecordermodel.cpp
    shortcutrecorder.h shortcutrecorder.cpp
    speechpermissioncheck.h speechpermissioncheck.cpp
)
list(APPEND PAGES_QML_FILES
    SettingsView.qml
    SettingsSection.qml
    ShortcutRecorderCard.qml
    ShortcutSuggestionChip.qml
)
