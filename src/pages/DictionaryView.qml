import QtCore
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Pages
import Tavlen.Text

// The personal dictionary: search, add, edit, switch and delete entries, import and export them
// as a JSON file. Every change goes through the dictionary store.
Rectangle {
    id: root
    objectName: "DictionaryView"

    // The entry whose edit sheet is open: {entryId, trigger, replacement}, or null.
    property var editingEntry: null
    property bool isAddingNew: false
    property bool showImportResult: false

    color: "#ffffff"

    DictionaryPageModel {
        id: dictionaryModel
        store: DictionaryManager
    }

    component ToolButton: Button {
        id: toolButton

        property string symbol

        font.pixelSize: 12
        font.weight: Font.Medium
        Accessible.name: toolButton.text
        // Qt 6.4 leaves a Button's accessible press without effect.
        Accessible.onPressAction: toolButton.clicked()
        contentItem: RowLayout {
            spacing: 6
            SymbolIcon {
                name: toolButton.symbol
                size: 12
                color: DesignTokens.primaryText
                opacity: toolButton.enabled ? 1 : 0.4
            }
            Text {
                text: toolButton.text
                font: toolButton.font
                color: DesignTokens.primaryText
                opacity: toolButton.enabled ? 1 : 0.4
                Accessible.ignored: true
            }
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        ColumnLayout {
            width: scroll.availableWidth - 48
            x: 24
            y: 24
            spacing: 16

            ColumnLayout {
                spacing: 4
                Text {
                    text: "Voice Dictionary"
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: DesignTokens.primaryText
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    Layout.fillWidth: true
                    text: "Define custom words and abbreviations. When you speak a trigger phrase, it will be automatically replaced."
                    wrapMode: Text.WordWrap
                    font.pixelSize: 13
                    color: DesignTokens.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Rectangle {
                    Layout.maximumWidth: 200
                    Layout.preferredWidth: 200
                    implicitHeight: searchRow.implicitHeight + 12
                    radius: 6
                    color: Qt.rgba(0, 0, 0, 0.05)

                    RowLayout {
                        id: searchRow
                        anchors.fill: parent
                        anchors.margins: 6
                        spacing: 6
                        SymbolIcon {
                            name: "magnifyingglass"
                            size: 12
                            color: DesignTokens.secondaryText
                        }
                        TextField {
                            id: searchField
                            objectName: "searchField"
                            Layout.fillWidth: true
                            placeholderText: "Search..."
                            font.pixelSize: 12
                            background: null
                            padding: 0
                            text: dictionaryModel.searchText
                            onTextEdited: dictionaryModel.searchText = text
                            Accessible.name: "Search..."
                        }
                    }
                }

                Item {
                    Layout.fillWidth: true
                }

                ToolButton {
                    objectName: "importButton"
                    text: "Import"
                    symbol: "square.and.arrow.down"
                    onClicked: importDialog.open()
                }
                ToolButton {
                    objectName: "exportButton"
                    text: "Export"
                    symbol: "square.and.arrow.up"
                    enabled: dictionaryModel.hasEntries
                    onClicked: exportDialog.open()
                }
                ProminentButton {
                    objectName: "addButton"
                    text: "Add"
                    symbol: "plus"
                    onClicked: root.isAddingNew = true
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: listColumn.implicitHeight
                color: Qt.rgba(0, 0, 0, 0.03)
                radius: 8
                border.width: 1
                border.color: Qt.rgba(0, 0, 0, 0.08)
                clip: true

                ColumnLayout {
                    id: listColumn
                    width: parent.width
                    spacing: 0

                    RowLayout {
                        visible: dictionaryModel.count > 0
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        Layout.topMargin: 8
                        Layout.bottomMargin: 8
                        spacing: 12
                        // Leaves the switch's room, so the heads stand over their columns.
                        Item {
                            implicitWidth: 32
                        }
                        Text {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            text: "TRIGGER PHRASE"
                            Accessible.role: Accessible.ColumnHeader
                            Accessible.name: text
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            color: DesignTokens.secondaryText
                        }
                        Text {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            text: "REPLACEMENT"
                            Accessible.role: Accessible.ColumnHeader
                            Accessible.name: text
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            color: DesignTokens.secondaryText
                        }
                        Item {
                            implicitWidth: 80
                        }
                    }
                    Rectangle {
                        visible: dictionaryModel.count > 0
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: Qt.rgba(0, 0, 0, 0.1)
                    }

                    Repeater {
                        model: dictionaryModel
                        delegate: ColumnLayout {
                            id: rowItem
                            required property string entryId
                            required property string trigger
                            required property string replacement
                            required property bool isEnabled

                            Layout.fillWidth: true
                            spacing: 0

                            DictionaryRowView {
                                Layout.fillWidth: true
                                trigger: rowItem.trigger
                                replacement: rowItem.replacement
                                isEnabled: rowItem.isEnabled
                                onToggle: dictionaryModel.toggleEnabled(rowItem.entryId)
                                onEdit: root.editingEntry = {
                                    "entryId": rowItem.entryId,
                                    "trigger": rowItem.trigger,
                                    "replacement": rowItem.replacement
                                }
                                onRemove: dictionaryModel.deleteEntry(rowItem.entryId)
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: 1
                                color: Qt.rgba(0, 0, 0, 0.05)
                            }
                        }
                    }

                    ColumnLayout {
                        objectName: "emptyState"
                        visible: dictionaryModel.count === 0
                        Layout.fillWidth: true
                        Layout.topMargin: 40
                        Layout.bottomMargin: 40
                        spacing: 12

                        SymbolIcon {
                            Layout.alignment: Qt.AlignHCenter
                            name: "text.book.closed"
                            size: 32
                            color: DesignTokens.secondaryText
                            opacity: 0.5
                        }
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            text: "No dictionary entries yet"
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: DesignTokens.secondaryText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.maximumWidth: 280
                            text: "Add custom words and abbreviations that Tavlen should recognise when you speak."
                            wrapMode: Text.WordWrap
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: 12
                            color: DesignTokens.secondaryText
                            opacity: 0.7
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        ProminentButton {
                            objectName: "addFirstEntryButton"
                            Layout.alignment: Qt.AlignHCenter
                            text: "Add First Entry"
                            onClicked: root.isAddingNew = true
                        }
                    }
                }
            }

            Item {
                implicitHeight: 24
            }
        }
    }

    FileDialog {
        id: importDialog
        title: dictionaryModel.importDialogTitle
        fileMode: FileDialog.OpenFile
        nameFilters: ["JSON files (*.json)"]
        currentFolder: StandardPaths.writableLocation(StandardPaths.DocumentsLocation)
        onAccepted: {
            dictionaryModel.importFrom(importDialog.selectedFile);
            root.showImportResult = true;
        }
        onRejected: {
            dictionaryModel.importFrom("");
            root.showImportResult = true;
        }
    }

    FileDialog {
        id: exportDialog
        objectName: "exportDialog"
        title: dictionaryModel.exportDialogTitle
        fileMode: FileDialog.SaveFile
        acceptLabel: "Save"
        nameFilters: ["JSON files (*.json)"]
        defaultSuffix: "json"
        currentFolder: StandardPaths.writableLocation(StandardPaths.DocumentsLocation)
        selectedFile: currentFolder + "/" + dictionaryModel.defaultExportFileName
        onAccepted: dictionaryModel.exportTo(exportDialog.selectedFile, exportDialog.currentFolder)
    }

    Sheet {
        id: editSheet
        objectName: "editSheet"
        title: "Edit Entry"
        closesOnPressOutside: false
        presented: root.editingEntry !== null
        onDismissed: root.editingEntry = null

        DictionaryEntryEditor {
            entry: root.editingEntry
            pageModel: dictionaryModel
            onSave: (trigger, replacement) => {
                dictionaryModel.saveEntry(root.editingEntry.entryId, trigger, replacement);
                editSheet.dismiss();
            }
            onCancel: editSheet.dismiss()
        }
    }

    Sheet {
        id: addSheet
        objectName: "addSheet"
        title: "New Dictionary Entry"
        closesOnPressOutside: false
        presented: root.isAddingNew
        onDismissed: root.isAddingNew = false

        DictionaryEntryEditor {
            entry: null
            pageModel: dictionaryModel
            onSave: (trigger, replacement) => {
                dictionaryModel.saveEntry("", trigger, replacement);
                addSheet.dismiss();
            }
            onCancel: addSheet.dismiss()
        }
    }

    Sheet {
        id: importResultSheet
        objectName: "importResultSheet"
        title: "Import Result"
        presented: root.showImportResult
        onDismissed: root.showImportResult = false

        ColumnLayout {
            spacing: 16
            implicitWidth: 320

            Text {
                Layout.topMargin: 20
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                text: "Import Result"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: DesignTokens.primaryText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "importResultMessage"
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.preferredWidth: 280
                text: dictionaryModel.importResultMessage
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                color: DesignTokens.primaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            ProminentButton {
                objectName: "importResultOkButton"
                Layout.alignment: Qt.AlignRight
                Layout.rightMargin: 20
                Layout.bottomMargin: 20
                text: "OK"
                onClicked: importResultSheet.dismiss()
            }
        }
    }
}
