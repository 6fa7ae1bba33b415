import QtQuick

PlaceholderPage {
    objectName: "LoginView"
    title: "Sign In"
    subtitle: ""
}
