import QtQuick
import QtQuick.Layouts
import Tavlen.Core

// One tile of the comparison metrics: a title over a value in the tile's colour.
Rectangle {
    id: root

    required property string title
    required property string value
    required property color tileColor

    Layout.fillWidth: true
    Layout.preferredWidth: 1
    implicitHeight: column.implicitHeight + 24
    radius: 8
    color: Qt.rgba(root.tileColor.r, root.tileColor.g, root.tileColor.b, 0.1)

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        spacing: 8
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: root.title
            font.pixelSize: 12
            color: DesignTokens.secondaryText
            Accessible.ignored: true
        }
        Text {
            objectName: "tileValue"
            Layout.alignment: Qt.AlignHCenter
            text: root.value
            font.pixelSize: 22
            font.weight: Font.Bold
            color: root.tileColor
            Accessible.role: Accessible.StaticText
            Accessible.name: root.title + ": " + root.value
        }
    }
}
