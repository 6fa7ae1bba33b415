# The modal sheet every page presents its sheets in.
list(APPEND CORE_QML_FILES
    Sheet.qml
)
