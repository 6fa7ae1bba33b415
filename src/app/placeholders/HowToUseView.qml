import QtQuick

PlaceholderPage {
    objectName: "HowToUseView"
    title: "How to Use"
}
