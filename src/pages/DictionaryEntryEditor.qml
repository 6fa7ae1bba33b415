import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Pages

// The sheet's content that creates or edits one dictionary entry; it works on its own copy of
// the texts and hands them back only on "Add" / "Save".
Item {
    id: root

    // {entryId, trigger, replacement} of the entry being edited; null for a new entry.
    property var entry: null
    required property DictionaryPageModel pageModel

    signal save(string trigger, string replacement)
    signal cancel

    readonly property bool canSave: root.pageModel.canSave(triggerField.text, replacementField.text)

    function submit() {
        if (root.canSave) {
            root.save(triggerField.text, replacementField.text);
        }
    }

    implicitWidth: 400
    implicitHeight: column.implicitHeight + 48

    Component.onCompleted: {
        if (root.entry) {
            triggerField.text = root.entry.trigger;
            replacementField.text = root.entry.replacement;
        }
        triggerField.forceActiveFocus();
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 20

        Text {
            text: root.entry ? "Edit Entry" : "New Dictionary Entry"
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: DesignTokens.primaryText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                text: "When I say..."
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.pixelSize: 13
                font.weight: Font.Medium
                color: DesignTokens.primaryText
            }
            TextField {
                id: triggerField
                objectName: "triggerField"
                Layout.fillWidth: true
                placeholderText: "e.g. btw, my email, asap"
                Accessible.name: "When I say..."
                Keys.onReturnPressed: root.submit()
                Keys.onEnterPressed: root.submit()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                text: "Replace with..."
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.pixelSize: 13
                font.weight: Font.Medium
                color: DesignTokens.primaryText
            }
            TextField {
                id: replacementField
                objectName: "replacementField"
                Layout.fillWidth: true
                placeholderText: "e.g. by the way, jane.doe@example.com"
                Accessible.name: "Replace with..."
                Keys.onReturnPressed: root.submit()
                Keys.onEnterPressed: root.submit()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item {
                Layout.fillWidth: true
            }
            Button {
                id: cancelButton
                objectName: "cancelButton"
                text: "Cancel"
                onClicked: root.cancel()
                Accessible.name: text
                // Qt 6.4 leaves a Button's accessible press without effect.
                Accessible.onPressAction: cancelButton.clicked()
            }
            ProminentButton {
                objectName: "confirmButton"
                text: root.entry ? "Save" : "Add"
                enabled: root.canSave
                onClicked: root.submit()
            }
        }
    }
}
