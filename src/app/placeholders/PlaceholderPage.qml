import QtQuick
import QtQuick.Layouts

// Stands in for a page that its own module provides later: shows the page's title.
Rectangle {
    id: root

    required property string title

    color: "#ffffff"
    objectName: root.title

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 32

        Text {
            text: root.title
            font.pixelSize: 28
            font.bold: true
            color: "#1d1d1f"
            Accessible.role: Accessible.Heading
            Accessible.name: root.title
        }
    }
}
