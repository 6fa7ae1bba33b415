pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavlen.Core

// A small quick-action button: symbol above its label on a faint tint. A press reports the
// click first, then acts.
Item {
    id: root

    required property string icon
    required property string label
    required property color color
    property bool isHovered: false

    signal action

    function press() {
        AnalyticsManager.trackButtonClick(root.label);
        root.action();
    }

    implicitWidth: column.implicitWidth + 16
    implicitHeight: column.implicitHeight + 28
    scale: root.isHovered ? 1.03 : 1.0
    Behavior on scale {
        NumberAnimation {
            duration: DesignTokens.quickSpringAnimation.duration
            easing.type: DesignTokens.quickSpringAnimation.easingType
            easing.overshoot: DesignTokens.quickSpringAnimation.overshoot
        }
    }
    Accessible.role: Accessible.Button
    Accessible.name: root.label
    Accessible.onPressAction: root.press()

    Rectangle {
        anchors.fill: parent
        radius: DesignTokens.radiusM
        color: Qt.rgba(root.color.r, root.color.g, root.color.b, root.isHovered ? 0.15 : 0.06)
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.topMargin: 14
        anchors.bottomMargin: 14
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: DesignTokens.spacingS

        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            name: root.icon
            size: 20
            color: root.color
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.label
            textFormat: Text.PlainText
            font: DesignTokens.captionMediumFont
            color: DesignTokens.primaryText
            maximumLineCount: 1
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.round(DesignTokens.captionMediumFont.pixelSize * 0.7)
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
        onHoveredChanged: root.isHovered = hovered
    }
    TapHandler {
        onTapped: root.press()
    }
}
