pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.App

// A link row of the sidebar's help section.
Item {
    id: root

    required property string icon
    required property string title
    required property string url
    property bool isHovered: false

    implicitHeight: row.implicitHeight + 8
    Accessible.role: Accessible.Link
    Accessible.name: root.title
    Accessible.onPressAction: NavigationModel.openLink(root.title, root.url)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 10 + 28
        anchors.rightMargin: 20
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 8

        SymbolIcon {
            Layout.preferredWidth: 16
            name: root.icon
            size: 12
            color: root.isHovered ? "#0a7aff" : "#86868b"
        }
        Text {
            Layout.fillWidth: true
            text: root.title
            font.pixelSize: 13
            color: "#1d1d1f"
            elide: Text.ElideRight
            Accessible.ignored: true
        }
        SymbolIcon {
            name: "arrow.up.right"
            size: 9
            color: "#86868b"
            opacity: root.isHovered ? 0.6 : 0
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
        onHoveredChanged: root.isHovered = hovered
    }
    TapHandler {
        onTapped: NavigationModel.openLink(root.title, root.url)
    }
}
