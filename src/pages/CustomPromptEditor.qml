pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Pages
import Tavlen.Text

// The editor of one context's prompt: edit, try on a sample, then save, reset or cancel. It works
// on its own copy of the text; nothing reaches the caller before Save.
Rectangle {
    id: root

    required property string contextId
    // The text the editor opens with.
    required property string prompt

    // Save with the text as typed, untrimmed.
    signal save(string text)
    signal deleteRequested
    signal cancel

    readonly property var context: contexts.context(root.contextId)
    readonly property bool canSave: !editor.isBlank(promptBox.text)

    implicitWidth: 580
    implicitHeight: 580
    color: "#ffffff"
    focus: true

    // Return saves when no text box has the keyboard: in the boxes it types a new line.
    Keys.onReturnPressed: if (root.canSave) root.save(promptBox.text)
    Keys.onEnterPressed: if (root.canSave) root.save(promptBox.text)

    PromptsPageModel {
        id: contexts
        settings: SettingsManager
    }
    PromptEditorModel {
        id: editor
        processor: TextProcessor
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 40
            color: "#f5f5f7"
            RowLayout {
                id: header
                anchors.fill: parent
                anchors.margins: 20
                ColumnLayout {
                    spacing: 6
                    RowLayout {
                        spacing: 10
                        SymbolIcon {
                            name: root.context.iconName ?? ""
                            size: 22
                            color: DesignTokens.systemPurple
                        }
                        Text {
                            text: root.context.displayName ?? ""
                            font.pixelSize: 22
                            font.bold: true
                            color: DesignTokens.primaryText
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                    }
                    Text {
                        text: "Customize AI behavior for this context"
                        font.pixelSize: 13
                        color: DesignTokens.secondaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                AbstractButton {
                    objectName: "closeButton"
                    implicitWidth: 24
                    implicitHeight: 24
                    contentItem: SymbolIcon {
                        name: "xmark.circle.fill"
                        size: 22
                        color: DesignTokens.secondaryText
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: "Close"
                    Accessible.onPressAction: root.cancel()
                    onClicked: root.cancel()
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: DesignTokens.quaternaryStroke
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 20

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 20
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    spacing: 10
                    Text {
                        text: "Applies to:"
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: DesignTokens.secondaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Flickable {
                        Layout.fillWidth: true
                        implicitHeight: logoRow.implicitHeight
                        contentWidth: logoRow.implicitWidth
                        clip: true
                        flickableDirection: Flickable.HorizontalFlick
                        RowLayout {
                            id: logoRow
                            spacing: 12
                            Repeater {
                                model: root.context.allLogos ?? []
                                delegate: AppLogoView {
                                    required property var modelData
                                    app: modelData
                                }
                            }
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    spacing: 8
                    Text {
                        text: "Your Custom Prompt"
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: DesignTokens.primaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: Math.max(150, promptBox.implicitHeight)
                        radius: 8
                        color: "transparent"
                        border.width: 1
                        border.color: Qt.rgba(0.69, 0.32, 0.87, 0.3)
                        Text {
                            objectName: "promptPlaceholder"
                            anchors.fill: parent
                            anchors.leftMargin: 16
                            anchors.rightMargin: 16
                            anchors.topMargin: 12
                            anchors.bottomMargin: 12
                            // Whitespace counts as text: only an empty box shows the default.
                            visible: promptBox.text.length === 0
                            text: root.context.defaultPrompt ?? ""
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: 14
                            color: Qt.rgba(0.24, 0.24, 0.26, 0.3)
                            Accessible.ignored: true
                        }
                        TextArea {
                            id: promptBox
                            objectName: "promptBox"
                            anchors.fill: parent
                            padding: 8
                            text: root.prompt
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: 14
                            background: null
                            Accessible.name: "Your Custom Prompt"
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: "This will override the default behavior when you dictate in these apps"
                        font.pixelSize: 12
                        color: DesignTokens.secondaryText
                        wrapMode: Text.WordWrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.bottomMargin: 20
                    spacing: 10
                    RowLayout {
                        spacing: 6
                        SymbolIcon {
                            name: "eye.fill"
                            size: 13
                            color: DesignTokens.systemPurple
                        }
                        Text {
                            text: "Test Your Prompt"
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: DesignTokens.primaryText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    Text {
                        text: "Try your custom prompt with sample text before saving"
                        font.pixelSize: 12
                        color: DesignTokens.secondaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: Math.min(80, Math.max(60, sampleBox.implicitHeight))
                        radius: 8
                        color: "transparent"
                        border.width: 1
                        border.color: Qt.rgba(0.24, 0.24, 0.26, 0.2)
                        Text {
                            anchors.fill: parent
                            anchors.leftMargin: 16
                            anchors.topMargin: 12
                            visible: sampleBox.text.length === 0
                            text: "Sample text to test your prompt with"
                            font.pixelSize: 14
                            color: Qt.rgba(0.24, 0.24, 0.26, 0.3)
                            Accessible.ignored: true
                        }
                        ScrollView {
                            anchors.fill: parent
                            TextArea {
                                id: sampleBox
                                objectName: "sampleBox"
                                padding: 8
                                textFormat: TextEdit.PlainText
                                wrapMode: TextEdit.Wrap
                                font.pixelSize: 14
                                background: null
                                Accessible.name: "Sample text to test your prompt with"
                            }
                        }
                    }
                    RowLayout {
                        Button {
                            id: runButton
                            objectName: "runButton"
                            enabled: editor.canRun(sampleBox.text, promptBox.text) && !editor.isLoadingPreview
                            palette.button: DesignTokens.systemPurple
                            palette.buttonText: "#ffffff"
                            contentItem: RowLayout {
                                spacing: 6
                                BusyIndicator {
                                    visible: editor.isLoadingPreview
                                    running: visible
                                    implicitWidth: 14
                                    implicitHeight: 14
                                }
                                SymbolIcon {
                                    visible: !editor.isLoadingPreview
                                    name: "sparkles"
                                    size: 13
                                    color: "#ffffff"
                                }
                                Text {
                                    text: runButton.text
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: "#ffffff"
                                }
                            }
                            background: Rectangle {
                                radius: 6
                                color: DesignTokens.systemPurple
                                opacity: runButton.enabled ? 1 : 0.4
                            }
                            text: editor.isLoadingPreview ? "Enhancing\u2026" : "Run Prompt"
                            Accessible.name: text
                            Accessible.onPressAction: if (enabled) clicked()
                            onClicked: editor.runTest(sampleBox.text, root.contextId, promptBox.text)
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                    }
                    Rectangle {
                        objectName: "errorRow"
                        visible: editor.hasPreviewError
                        Layout.fillWidth: true
                        implicitHeight: errorRow.implicitHeight + 20
                        radius: 8
                        color: Qt.rgba(1, 0.58, 0, 0.08)
                        RowLayout {
                            id: errorRow
                            anchors.fill: parent
                            anchors.margins: 10
                            spacing: 6
                            SymbolIcon {
                                name: "exclamationmark.triangle.fill"
                                size: 12
                                color: DesignTokens.systemOrange
                            }
                            Text {
                                objectName: "errorText"
                                Layout.fillWidth: true
                                // The server's reply body: never rich text.
                                text: editor.previewError
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: DesignTokens.systemOrange
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                    }
                    Rectangle {
                        objectName: "resultPanel"
                        visible: editor.showPreview && editor.previewResult.length > 0
                        Layout.fillWidth: true
                        implicitHeight: resultColumn.implicitHeight + 24
                        radius: 8
                        color: Qt.rgba(0.69, 0.32, 0.87, 0.06)
                        border.width: 1
                        border.color: Qt.rgba(0.69, 0.32, 0.87, 0.15)
                        ColumnLayout {
                            id: resultColumn
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 6
                            RowLayout {
                                spacing: 4
                                SymbolIcon {
                                    name: "sparkles"
                                    size: 12
                                    color: DesignTokens.systemPurple
                                }
                                Text {
                                    text: "Output, happy? save now or update prompt and test again"
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    color: DesignTokens.systemPurple
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                            }
                            TextEdit {
                                objectName: "resultText"
                                Layout.fillWidth: true
                                text: editor.previewResult
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                font.pixelSize: 14
                                color: DesignTokens.primaryText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: DesignTokens.quaternaryStroke
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footer.implicitHeight + 40
            color: "#f5f5f7"
            RowLayout {
                id: footer
                anchors.fill: parent
                anchors.margins: 20
                spacing: 12
                Button {
                    objectName: "resetButton"
                    text: "Reset to Default"
                    palette.buttonText: DesignTokens.systemRed
                    Accessible.name: text
                    Accessible.onPressAction: if (enabled) clicked()
                    onClicked: root.deleteRequested()
                }
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "cancelButton"
                    text: "Cancel"
                    Accessible.name: text
                    Accessible.onPressAction: if (enabled) clicked()
                    onClicked: root.cancel()
                }
                Button {
                    objectName: "saveButton"
                    text: "Save"
                    highlighted: true
                    enabled: root.canSave
                    Accessible.name: text
                    Accessible.onPressAction: if (enabled) clicked()
                    onClicked: root.save(promptBox.text)
                }
            }
        }
    }
}
