import QtQuick

PlaceholderPage {
    objectName: "DictionaryView"
    title: "Dictionary"
}
