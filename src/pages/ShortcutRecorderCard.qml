import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Pages

// The dictation shortcut: what is in force, the recorder with its clear control, and the alert
// of a refused recording. Everything it changes goes through ShortcutRecorderModel.
ColumnLayout {
    id: root

    readonly property string currentText: DictationShortcut.hasShortcut ? DictationShortcut.displayText
                                                                         : ShortcutRecorderModel.noShortcutText

    spacing: 12

    // The alert belongs to the card: it does not come back with the next showing of the page.
    Component.onDestruction: ShortcutRecorderModel.closeShortcutError()

    RowLayout {
        Layout.fillWidth: true

        Text {
            text: "Current Shortcut:"
            textFormat: Text.PlainText
            color: DesignTokens.secondaryText
            font: DesignTokens.captionFont
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item {
            Layout.fillWidth: true
        }
        Rectangle {
            implicitWidth: currentLabel.implicitWidth + 16
            implicitHeight: currentLabel.implicitHeight + 8
            radius: DesignTokens.radiusS
            color: Qt.rgba(DesignTokens.systemPurple.r, DesignTokens.systemPurple.g, DesignTokens.systemPurple.b, 0.1)

            Text {
                id: currentLabel

                objectName: "currentShortcut"
                anchors.centerIn: parent
                text: root.currentText
                textFormat: Text.PlainText
                color: DesignTokens.systemPurple
                font: DesignTokens.captionMediumFont
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    // Another program holds the keys: pressing them does nothing here until it lets go.
    Text {
        objectName: "shortcutTaken"
        Layout.fillWidth: true
        visible: DictationShortcut.taken
        text: DictationShortcut.takenNotice
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: DesignTokens.primaryText
        font: DesignTokens.captionFont
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }

    ShortcutRecorder {
        id: recorder

        objectName: "shortcutRecorder"
        model: ShortcutRecorderModel
        Layout.fillWidth: true
        implicitHeight: recorderRow.implicitHeight + 24

        Rectangle {
            anchors.fill: parent
            radius: DesignTokens.radiusM
            color: "#ffffff"
            border.width: 1
            border.color: recorder.recording ? DesignTokens.accentBlue : Qt.rgba(0, 0, 0, 0.15)
        }

        RowLayout {
            id: recorderRow

            anchors.fill: parent
            anchors.margins: 12
            spacing: 8

            Button {
                id: recordButton

                objectName: "recordShortcut"
                Layout.fillWidth: true
                // A click must not take the focus from the recorder: a second click cancels.
                focusPolicy: Qt.TabFocus
                text: recorder.recording ? "Press a shortcut, or Escape to cancel"
                                         : (DictationShortcut.hasShortcut ? DictationShortcut.displayText
                                                                          : "Record Shortcut")
                Accessible.role: Accessible.Button
                Accessible.name: recorder.recording ? "Press a shortcut, or Escape to cancel" : "Record Shortcut"
                Accessible.description: root.currentText
                Accessible.onPressAction: recordButton.clicked()
                onClicked: recorder.recording ? recorder.cancel() : recorder.start()
            }
            Button {
                id: clearButton

                objectName: "clearShortcut"
                focusPolicy: Qt.TabFocus
                text: "\u2715"
                enabled: DictationShortcut.hasShortcut || recorder.recording
                Accessible.role: Accessible.Button
                Accessible.name: "Clear Shortcut"
                Accessible.onPressAction: clearButton.clicked()
                onClicked: ShortcutRecorderModel.clearShortcut()
            }
        }
    }

    Text {
        Layout.fillWidth: true
        text: "Use an F-key alone for a single-key shortcut, or combine it with Super, Alt, Ctrl or Shift."
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: DesignTokens.secondaryText
        font: DesignTokens.smallCaptionFont
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Sheet {
        id: alert

        objectName: "shortcutAlert"
        title: ShortcutRecorderModel.alertTitle
        presented: ShortcutRecorderModel.showingShortcutError
        dismissible: false
        implicitWidth: 380

        ColumnLayout {
            spacing: DesignTokens.spacingS

            Text {
                Layout.fillWidth: true
                Layout.margins: DesignTokens.spacingL
                Layout.bottomMargin: 0
                text: ShortcutRecorderModel.alertTitle
                textFormat: Text.PlainText
                font: DesignTokens.headlineFont
                color: DesignTokens.primaryText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "alertMessage"
                Layout.fillWidth: true
                Layout.leftMargin: DesignTokens.spacingL
                Layout.rightMargin: DesignTokens.spacingL
                text: ShortcutRecorderModel.shortcutErrorMessage
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: DesignTokens.primaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "alertSuggestion"
                visible: ShortcutRecorderModel.shortcutSuggestion.length > 0
                Layout.fillWidth: true
                Layout.leftMargin: DesignTokens.spacingL
                Layout.rightMargin: DesignTokens.spacingL
                text: "\n" + ShortcutRecorderModel.shortcutSuggestion
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: DesignTokens.secondaryText
                font: DesignTokens.captionFont
                Accessible.role: Accessible.StaticText
                Accessible.name: ShortcutRecorderModel.shortcutSuggestion
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Layout.margins: DesignTokens.spacingL
                spacing: DesignTokens.spacingS

                Button {
                    id: tryFnF5

                    objectName: "tryFnF5"
                    text: ShortcutRecorderModel.tryFnF5Title
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: tryFnF5.clicked()
                    onClicked: ShortcutRecorderModel.applyFnF5()
                }
                Button {
                    id: tryControlSpace

                    objectName: "tryControlSpace"
                    text: ShortcutRecorderModel.tryControlSpaceTitle
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: tryControlSpace.clicked()
                    onClicked: ShortcutRecorderModel.applyControlSpace()
                }
                Button {
                    id: cancelAlert

                    objectName: "cancelAlert"
                    text: ShortcutRecorderModel.cancelTitle
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: cancelAlert.clicked()
                    onClicked: ShortcutRecorderModel.dismissShortcutError()
                }
            }
        }
    }
}
