import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Pages

// One player of the comparison game: its record button, its transcript (plain text: it comes
// from the recogniser) and the transcript's counts and accuracy.
Rectangle {
    id: root

    required property ComparisonGame game
    required property int player
    required property color playerColor
    required property string transcript
    required property int words
    required property int characters
    required property string accuracy

    readonly property string playerName: "Player " + root.player
    readonly property bool isRecording: root.game.recordingPlayer === root.player

    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: Qt.rgba(root.playerColor.r, root.playerColor.g, root.playerColor.b, 0.05)
    border.width: 2
    border.color: Qt.rgba(root.playerColor.r, root.playerColor.g, root.playerColor.b, 0.3)

    component StatRow: RowLayout {
        id: statRow
        required property string label
        required property string value
        Layout.fillWidth: true
        Text {
            text: statRow.label + ":"
            font.pixelSize: 12
            color: DesignTokens.secondaryText
        }
        Item {
            Layout.fillWidth: true
        }
        Text {
            text: statRow.value
            font.pixelSize: 12
            font.weight: Font.Medium
            color: DesignTokens.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: root.playerName + " " + statRow.label + ": " + statRow.value
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Rectangle {
                implicitWidth: 12
                implicitHeight: 12
                radius: 6
                color: root.playerColor
            }
            Text {
                text: root.playerName
                Accessible.role: Accessible.Heading
                Accessible.name: text
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: DesignTokens.primaryText
            }
            Item {
                Layout.fillWidth: true
            }
        }

        AbstractButton {
            id: recordButton
            objectName: "recordButton"
            Layout.fillWidth: true
            implicitHeight: label.implicitHeight + 24
            text: root.isRecording ? "Stop" : "Record"
            // Over the page's "never disabled": a shortcut dictation holds the one recogniser.
            enabled: root.game.canRecord
            onClicked: root.game.toggleRecording(root.player)
            Accessible.role: Accessible.Button
            Accessible.name: root.playerName + " " + recordButton.text
            // Qt 6.4 reports no disabled state for Qt Quick items: say it in words.
            Accessible.description: recordButton.enabled ? "" : "Unavailable while a dictation is running"
            Accessible.onPressAction: {
                if (recordButton.enabled) {
                    root.game.toggleRecording(root.player);
                }
            }

            background: Rectangle {
                radius: 8
                color: root.isRecording ? DesignTokens.systemRed : root.playerColor
                opacity: recordButton.enabled ? 1 : 0.4
            }
            contentItem: Item {
                RowLayout {
                    id: label
                    anchors.centerIn: parent
                    spacing: 8
                    SymbolIcon {
                        name: root.isRecording ? "stop.circle.fill" : "mic.circle.fill"
                        size: 14
                        color: "#ffffff"
                    }
                    Text {
                        text: recordButton.text
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: "#ffffff"
                    }
                }
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: "Result:"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.pixelSize: 12
                color: DesignTokens.secondaryText
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 200
                radius: 8
                color: "#ffffff"
                ScrollView {
                    id: transcriptScroll
                    anchors.fill: parent
                    anchors.margins: 12
                    contentWidth: availableWidth
                    Text {
                        objectName: "transcriptText"
                        width: transcriptScroll.availableWidth
                        text: root.transcript.length === 0 ? "No transcription yet" : root.transcript
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: root.transcript.length === 0 ? DesignTokens.secondaryText : DesignTokens.primaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: root.playerName + " result: " + text
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            StatRow {
                label: "Words"
                value: String(root.words)
            }
            StatRow {
                label: "Characters"
                value: String(root.characters)
            }
            StatRow {
                objectName: "accuracyRow"
                label: "Accuracy"
                value: root.accuracy
            }
        }
    }
}
