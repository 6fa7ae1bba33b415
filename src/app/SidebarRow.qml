pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavlen.Core

// One page row of the sidebar: its symbol and title, highlighted while its page is selected.
Item {
    id: root

    required property string title
    required property string symbol
    required property bool selected

    signal activated

    implicitHeight: 30
    Accessible.role: Accessible.ListItem
    Accessible.name: root.title
    Accessible.selectable: true
    Accessible.selected: root.selected
    Accessible.onPressAction: root.activated()

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        radius: 6
        color: root.selected ? "#0a7aff" : (hover.hovered ? "#14000000" : "transparent")

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 8

            SymbolIcon {
                Layout.preferredWidth: 18
                name: root.symbol
                size: 15
                color: root.selected ? "#ffffff" : "#0a7aff"
            }
            Text {
                Layout.fillWidth: true
                text: root.title
                font.pixelSize: 13
                color: root.selected ? "#ffffff" : "#1d1d1f"
                elide: Text.ElideRight
                Accessible.ignored: true
            }
        }
    }

    HoverHandler {
        id: hover
    }
    TapHandler {
        onTapped: root.activated()
    }
}
