# The sign-in screen and its artwork.
list(APPEND ACCOUNT_QML_FILES LoginView.qml)
list(APPEND ACCOUNT_RESOURCES images/logo.svg images/logo_google.svg)
