pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavlen.Core

// A wide quick-action button: symbol, label and a chevron on a tinted rounded fill. A press
// reports the click first, then acts.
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

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 24
    scale: root.isHovered ? 1.02 : 1.0
    Behavior on scale {
        NumberAnimation {
            duration: DesignTokens.springAnimation.duration
            easing.type: DesignTokens.springAnimation.easingType
            easing.overshoot: DesignTokens.springAnimation.overshoot
        }
    }
    Accessible.role: Accessible.Button
    Accessible.name: root.label
    Accessible.onPressAction: root.press()

    Rectangle {
        anchors.fill: parent
        radius: DesignTokens.radiusL
        color: Qt.rgba(root.color.r, root.color.g, root.color.b, root.isHovered ? 0.15 : 0.08)
        border.width: 1
        border.color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.2)
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        Item {
            implicitWidth: 24
            implicitHeight: 18
            SymbolIcon {
                anchors.centerIn: parent
                name: root.icon
                size: 18
                color: root.color
            }
        }
        Text {
            Layout.fillWidth: true
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: DesignTokens.primaryText
            maximumLineCount: 1
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.round(13 * 0.7)
            elide: Text.ElideRight
            Accessible.ignored: true
        }
        Item {
            implicitWidth: 2
        }
        SymbolIcon {
            name: "chevron.right"
            size: 10
            color: DesignTokens.secondaryText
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
