pragma ComponentBehavior: Bound
import QtQuick
import Tavlen.Core

// "Offline Mode" under the listening card.
Item {
    id: chip

    required property bool translucent

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 6

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: DesignTokens.overlayMaterial(chip.translucent, 0.8)
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        opacity: 0.7
        Image {
            anchors.verticalCenter: parent.verticalCenter
            source: "icons/icloud.slash.svg"
            sourceSize.width: 10
            sourceSize.height: 10
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Offline Mode"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: "white"
            font.pixelSize: 10
            font.weight: Font.Medium
        }
    }
}
