pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Tavlen.Core

// "Listening..." with a breathing microphone; a Stop button in manual-stop mode.
Item {
    id: card

    required property bool isOffline
    required property bool isManualStop
    required property bool translucent
    property real pulseScale: 1.0
    property real glowOpacity: 0.3
    property bool isStopHovered: false
    readonly property color accent: isOffline ? DesignTokens.systemCyan : DesignTokens.systemBlue

    signal stop

    implicitWidth: row.implicitWidth + 48
    implicitHeight: row.implicitHeight + 32

    CardBackground {
        anchors.fill: parent
        translucent: card.translucent
        radius: 20
        outlineStart: DesignTokens.withAlpha(card.isOffline ? DesignTokens.systemCyan : DesignTokens.systemBlue, 0.6)
        outlineEnd: DesignTokens.withAlpha(card.isOffline ? DesignTokens.systemCyan : DesignTokens.systemPurple, 0.3)
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 16
        anchors.bottomMargin: 16
        spacing: 16

        Item {
            objectName: "microphone"
            implicitWidth: 50
            implicitHeight: 50
            Shape {
                anchors.fill: parent
                ShapePath {
                    strokeColor: "transparent"
                    fillGradient: RadialGradient {
                        centerX: 25
                        centerY: 25
                        centerRadius: 25
                        focalX: 25
                        focalY: 25
                        GradientStop { position: 0; color: DesignTokens.withAlpha(card.accent, card.glowOpacity) }
                        GradientStop { position: 1; color: "transparent" }
                    }
                    PathAngleArc { centerX: 25; centerY: 25; radiusX: 25; radiusY: 25; sweepAngle: 360 }
                }
            }
            Image {
                anchors.centerIn: parent
                source: "icons/mic.fill.svg"
                sourceSize.width: 24
                sourceSize.height: 24
                scale: card.pulseScale
            }
            ParallelAnimation {
                running: true
                loops: Animation.Infinite
                SequentialAnimation {
                    NumberAnimation { target: card; property: "pulseScale"; to: 1.2; duration: 1500; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: card; property: "pulseScale"; to: 1.0; duration: 1500; easing.type: Easing.InOutQuad }
                }
                SequentialAnimation {
                    NumberAnimation { target: card; property: "glowOpacity"; to: 0.8; duration: 1500; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: card; property: "glowOpacity"; to: 0.3; duration: 1500; easing.type: Easing.InOutQuad }
                }
            }
        }

        ColumnLayout {
            spacing: 4
            Text {
                text: "Listening..."
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: "white"
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
        }

        Item { Layout.fillWidth: true }

        Item {
            id: stopButton
            objectName: "stopButton"
            visible: card.isManualStop
            Accessible.role: Accessible.Button
            Accessible.name: "Stop"
            Accessible.onPressAction: card.stop()
            implicitWidth: stopLabel.implicitWidth + 28
            implicitHeight: stopLabel.implicitHeight + 16
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: DesignTokens.withAlpha(DesignTokens.systemRed, card.isStopHovered ? 0.9 : 0.7)
            }
            Row {
                id: stopLabel
                anchors.centerIn: parent
                spacing: 6
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    source: "icons/stop.fill.svg"
                    sourceSize.width: 12
                    sourceSize.height: 12
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Stop"
                    Accessible.ignored: true
                    color: "white"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
                onHoveredChanged: card.isStopHovered = hovered
            }
            TapHandler {
                onTapped: card.stop()
            }
        }
    }
}
