# Design tokens and the shared controls (QML). Singletons are marked before the module is made.
set_source_files_properties(DesignTokens.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
list(APPEND CORE_QML_FILES
    DesignTokens.qml
    ShortcutChip.qml
    ProgressBarView.qml
    OutlineRowStyle.qml
    SocialButtonRow.qml
    SymbolIcon.qml
    SymbolCatalog.js
)
