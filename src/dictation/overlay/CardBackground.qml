pragma ComponentBehavior: Bound
import QtQuick
import Qt5Compat.GraphicalEffects as Effects
import Tavlen.Core

// The background of an overlay card: material fill, gradient outline and a drop shadow.
Item {
    id: background

    required property bool translucent
    required property real radius
    required property color outlineStart
    required property color outlineEnd
    property real shadowOpacity: 0.3
    property real shadowRadius: 20

    Effects.DropShadow {
        anchors.fill: fill
        source: fill
        visible: background.translucent
        transparentBorder: true
        horizontalOffset: 0
        verticalOffset: 8
        radius: background.shadowRadius
        samples: 2 * background.shadowRadius + 1
        color: Qt.rgba(0, 0, 0, background.shadowOpacity)
    }
    Rectangle {
        id: fill
        anchors.fill: parent
        // Without a compositor the corners outside the curve would be black: keep them square.
        radius: background.translucent ? background.radius : 0
        color: DesignTokens.overlayMaterial(background.translucent, 1)
    }
    RoundedOutline {
        anchors.fill: parent
        radius: fill.radius
        lineWidth: 1
        startColor: background.outlineStart
        endColor: background.outlineEnd
    }
}
