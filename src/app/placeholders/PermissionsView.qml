import QtQuick

PlaceholderScreen {
    objectName: "PermissionsView"
    title: "Permissions"
    subtitle: "Tavlen needs a microphone, the speech model and accessibility access."
}
