import QtQuick

PlaceholderPage {
    objectName: "ComparisonTestView"
    title: "Game Play"
}
