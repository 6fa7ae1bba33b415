import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core

// One entry of the dictionary list: its switch, trigger, replacement, and the edit and delete
// buttons that show while the pointer is over the row. The texts come from outside: plain text.
Rectangle {
    id: root

    required property string trigger
    required property string replacement
    required property bool isEnabled

    signal toggle
    signal edit
    signal remove

    readonly property bool isHovered: hover.hovered
    readonly property color textColor: root.isEnabled ? DesignTokens.primaryText : DesignTokens.secondaryText

    implicitHeight: row.implicitHeight + 16
    color: root.isHovered ? Qt.rgba(0, 0, 0, 0.04) : "transparent"

    HoverHandler {
        id: hover
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 12

        Switch {
            id: enabledSwitch
            objectName: "enabledSwitch"
            implicitWidth: 32
            padding: 0
            scale: 0.7
            checked: root.isEnabled
            // The stored entry decides the new position, not this row's copy.
            onToggled: {
                root.toggle();
                checked = Qt.binding(() => root.isEnabled);
            }
            Accessible.name: root.trigger
            Accessible.onPressAction: root.toggle()
        }
        Text {
            objectName: "triggerText"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: root.trigger
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            font.weight: Font.Medium
            color: root.textColor
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        SymbolIcon {
            name: "arrow.right"
            size: 11
            color: DesignTokens.secondaryText
        }
        Text {
            objectName: "replacementText"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: root.replacement
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            color: root.textColor
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        RowLayout {
            Layout.preferredWidth: 50
            spacing: 8
            opacity: root.isHovered ? 1 : 0

            AbstractButton {
                objectName: "editButton"
                implicitWidth: 18
                implicitHeight: 18
                contentItem: SymbolIcon {
                    name: "pencil"
                    size: 12
                    color: DesignTokens.secondaryText
                }
                onClicked: root.edit()
                Accessible.role: Accessible.Button
                Accessible.onPressAction: root.edit()
                Accessible.name: "Edit " + root.trigger
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
            AbstractButton {
                objectName: "deleteButton"
                implicitWidth: 18
                implicitHeight: 18
                contentItem: SymbolIcon {
                    name: "trash"
                    size: 12
                    color: Qt.rgba(1, 0.23, 0.19, 0.7)
                }
                onClicked: root.remove()
                Accessible.role: Accessible.Button
                Accessible.onPressAction: root.remove()
                Accessible.name: "Delete " + root.trigger
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
    }
}
