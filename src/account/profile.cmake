# The account panel of the sidebar.
list(APPEND ACCOUNT_QML_FILES UserProfileView.qml)
