pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavlen.Core

// One big figure with its caption below.
ColumnLayout {
    id: root

    required property string value
    required property string label
    required property color color

    spacing: DesignTokens.spacingS

    Text {
        objectName: "statValue"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: root.value
        textFormat: Text.PlainText
        font.pixelSize: DesignTokens.statNumberFont.pixelSize
        font.weight: DesignTokens.statNumberFont.weight
        font.letterSpacing: 0.5
        color: root.color
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.round(DesignTokens.statNumberFont.pixelSize * 0.5)
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: root.value + " " + root.label
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: DesignTokens.captionBoldFont.pixelSize
        font.weight: DesignTokens.captionBoldFont.weight
        font.capitalization: Font.AllUppercase
        color: DesignTokens.secondaryText
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.round(DesignTokens.captionBoldFont.pixelSize * 0.7)
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
