import QtQuick
import QtQuick.Layouts
import Tavlen.Core

// One permission with its "Allow" button, or a green check mark once granted. `reason`, when
// set, says in one line why the permission is still missing.
Rectangle {
    id: root

    required property string title
    required property string description
    required property string buttonTitle
    required property bool isGranted
    property string reason

    signal allowPressed

    implicitWidth: content.implicitWidth + 40
    implicitHeight: content.implicitHeight + 40
    radius: 12
    color: "white"
    border.width: 2
    border.color: root.isGranted ? Qt.rgba(0.2, 0.78, 0.35, 0.3) : "transparent"
    Accessible.role: Accessible.Grouping
    Accessible.name: root.title

    Behavior on border.color {
        ColorAnimation { duration: 250 }
    }

    RowLayout {
        id: content

        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8

            Text {
                objectName: "cardTitle"
                Layout.fillWidth: true
                text: root.title
                font: DesignTokens.headlineFont
                color: DesignTokens.primaryText
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: root.title
            }
            Text {
                objectName: "cardDescription"
                Layout.fillWidth: true
                text: root.description
                font.pixelSize: 13
                color: DesignTokens.secondaryText
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: root.description
            }
            Text {
                objectName: "cardReason"
                Layout.fillWidth: true
                visible: root.reason.length > 0 && !root.isGranted
                text: root.reason
                font.pixelSize: 12
                color: DesignTokens.systemOrange
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: root.reason
            }
        }

        Item {
            Layout.preferredWidth: Math.max(check.implicitWidth, allow.implicitWidth)
            Layout.preferredHeight: Math.max(check.implicitHeight, allow.implicitHeight)

            SymbolIcon {
                id: check
                objectName: "grantedMark"
                anchors.centerIn: parent
                visible: opacity > 0
                opacity: root.isGranted ? 1 : 0
                name: "checkmark.circle.fill"
                size: 22
                color: DesignTokens.systemGreen
                Accessible.role: Accessible.Graphic
                Accessible.name: "Granted"
                Accessible.ignored: !root.isGranted

                Behavior on opacity {
                    NumberAnimation { duration: 250 }
                }
            }
            OnboardingButton {
                id: allow
                objectName: "allowButton"
                anchors.centerIn: parent
                visible: !root.isGranted
                text: root.buttonTitle
                Accessible.description: root.title
                onClicked: root.allowPressed()
            }
        }
    }
}
