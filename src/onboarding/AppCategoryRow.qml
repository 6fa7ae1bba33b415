import QtQuick
import QtQuick.Layouts
import Tavlen.Core

// One kind of application with the names of a few of them.
ColumnLayout {
    id: root

    required property string category
    required property var apps
    required property string icon
    required property color color

    spacing: 8

    RowLayout {
        spacing: 8

        Item {
            Layout.preferredWidth: 20
            Layout.preferredHeight: 16

            SymbolIcon {
                anchors.centerIn: parent
                name: root.icon
                size: 15
                color: root.color
            }
        }
        Text {
            text: root.category
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: DesignTokens.primaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Text {
        objectName: "appNames"
        Layout.leftMargin: 28
        Layout.fillWidth: true
        text: root.apps.join(" \u2022 ")
        font: DesignTokens.captionFont
        color: DesignTokens.secondaryText
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
