import QtQuick

PlaceholderPage {
    objectName: "SettingsView"
    title: "Settings"
}
