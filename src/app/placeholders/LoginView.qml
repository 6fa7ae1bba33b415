import QtQuick

PlaceholderScreen {
    objectName: "LoginView"
    title: "Sign In"
}
