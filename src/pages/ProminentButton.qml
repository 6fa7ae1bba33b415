import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core

// A button in the accent colour with white text and an optional symbol: the page's confirm and
// primary actions.
Button {
    id: root

    property string symbol

    font.pixelSize: 12
    font.weight: Font.Medium
    padding: 6
    leftPadding: 12
    rightPadding: 12
    opacity: root.enabled ? 1 : 0.45
    Accessible.name: root.text
    Accessible.onPressAction: root.clicked()

    background: Rectangle {
        implicitHeight: 26
        radius: 6
        color: root.down ? Qt.darker(DesignTokens.accentBlue, 1.2) : DesignTokens.accentBlue
    }
    contentItem: RowLayout {
        spacing: 6
        SymbolIcon {
            visible: root.symbol.length > 0
            name: root.symbol
            size: 12
            color: "#ffffff"
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: root.text
            font: root.font
            color: "#ffffff"
            horizontalAlignment: Text.AlignHCenter
            Accessible.ignored: true
        }
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
