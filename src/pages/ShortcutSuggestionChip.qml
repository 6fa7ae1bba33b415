import QtQuick
import Tavlen.Core

// A suggested shortcut as a small caption chip; text only, no action.
Rectangle {
    id: root

    required property string title

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 8
    radius: DesignTokens.radiusS
    color: DesignTokens.ultraThinMaterial
    border.width: 0.5
    border.color: Qt.rgba(0, 0, 0, 0.1)

    Text {
        id: label

        anchors.centerIn: parent
        text: root.title
        textFormat: Text.PlainText
        color: DesignTokens.secondaryText
        font: DesignTokens.smallCaptionFont
        Accessible.role: Accessible.StaticText
        Accessible.name: root.title
    }
}
