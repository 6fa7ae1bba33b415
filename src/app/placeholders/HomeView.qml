import QtQuick

PlaceholderPage {
    objectName: "HomeView"
    title: "Home"
}
