import QtQuick

PlaceholderPage {
    objectName: "HomeView"
    title: "Home"
    subtitle: "Welcome to Tavlen."
}
