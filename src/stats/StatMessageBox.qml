pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavlen.Core

// The encouraging line under a card's figures, on a faint tint.
Rectangle {
    id: root

    required property string message
    required property color tint

    implicitHeight: text.implicitHeight + 2 * DesignTokens.spacingM
    radius: DesignTokens.radiusS
    color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.08)

    Text {
        id: text
        objectName: "statMessage"
        anchors.fill: parent
        anchors.margins: DesignTokens.spacingM
        verticalAlignment: Text.AlignVCenter
        text: root.message
        textFormat: Text.PlainText
        font: DesignTokens.captionFont
        color: DesignTokens.secondaryText
        wrapMode: Text.WordWrap
        maximumLineCount: 2
        fontSizeMode: Text.Fit
        minimumPixelSize: Math.round(DesignTokens.captionFont.pixelSize * 0.8)
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: root.message
    }
}
