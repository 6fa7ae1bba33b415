import QtQuick

PlaceholderPage {
    objectName: "PromptsPageView"
    title: "Prompts"
}
