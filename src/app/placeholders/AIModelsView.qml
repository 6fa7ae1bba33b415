import QtQuick

PlaceholderPage {
    objectName: "AIModelsView"
    title: "AI & Models"
}
