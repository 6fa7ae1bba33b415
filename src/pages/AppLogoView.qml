pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavlen.Core

// One application's logo tile and name. No logo images are bundled: the symbol is drawn.
ColumnLayout {
    id: root

    // {name, imageName, symbol, brandColor}
    required property var app

    readonly property bool hovered: hover.hovered

    spacing: 5
    implicitWidth: 44

    HoverHandler {
        id: hover
    }

    Rectangle {
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 28
        implicitHeight: 28
        radius: 8
        clip: true
        scale: root.hovered ? 1.08 : 1.0
        color: root.hovered ? Qt.rgba(root.app.brandColor.r, root.app.brandColor.g, root.app.brandColor.b, 0.1)
                            : Qt.rgba(0, 0, 0, 0.04)
        border.width: 1
        border.color: root.hovered ? Qt.rgba(root.app.brandColor.r, root.app.brandColor.g, root.app.brandColor.b, 0.3)
                                   : "transparent"
        Behavior on scale {
            NumberAnimation {
                duration: 180
                easing.type: Easing.OutQuad
            }
        }
        SymbolIcon {
            anchors.centerIn: parent
            name: root.app.symbol
            size: 14
            weight: Font.Medium
            color: root.hovered ? root.app.brandColor : Qt.rgba(0, 0, 0, 0.55)
        }
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 44
        text: root.app.name
        textFormat: Text.PlainText
        font.pixelSize: 10
        elide: Text.ElideRight
        color: root.hovered ? root.app.brandColor : DesignTokens.secondaryText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
