pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as Effects
import Tavlen.Core
import Tavlen.Dictation

// A warning with a pulsing sign and an OK button that dismisses it.
Item {
    id: card

    required property string message
    required property bool translucent
    readonly property real pulseScale: pulse.value

    signal dismissed

    implicitWidth: row.implicitWidth + 36
    implicitHeight: row.implicitHeight + 28

    CardBackground {
        anchors.fill: parent
        translucent: card.translucent
        radius: 14
        outlineStart: DesignTokens.withAlpha(DesignTokens.systemOrange, 0.5)
        outlineEnd: DesignTokens.withAlpha(DesignTokens.systemOrange, 0.2)
        shadowOpacity: 0.35
        shadowRadius: 18
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        anchors.topMargin: 14
        anchors.bottomMargin: 14
        spacing: 12

        Item {
            objectName: "warningSign"
            implicitWidth: 36
            implicitHeight: 36
            Shape {
                anchors.fill: parent
                ShapePath {
                    strokeColor: "transparent"
                    fillGradient: RadialGradient {
                        centerX: 18
                        centerY: 18
                        centerRadius: 18
                        focalX: 18
                        focalY: 18
                        GradientStop { position: 0; color: DesignTokens.withAlpha(DesignTokens.systemOrange, 0.25) }
                        GradientStop { position: 1; color: "transparent" }
                    }
                    PathAngleArc { centerX: 18; centerY: 18; radiusX: 18; radiusY: 18; sweepAngle: 360 }
                }
            }
            Image {
                anchors.centerIn: parent
                source: "icons/exclamationmark.triangle.fill.svg"
                sourceSize.width: 17
                sourceSize.height: 17
                scale: card.pulseScale
            }
            SteppedPulse {
                id: pulse
                from: 1.0
                to: 1.15
                duration: 1200
                // Each step draws the whole panel: the sign changes only when its edges, 8.5
                // pixels from its centre, have moved a fifth of a pixel (seven steps each way).
                step: 0.2 / 8.5
                running: true
            }
        }

        Text {
            objectName: "message"
            Layout.fillWidth: true
            // the flexible space of at least 8 between two spacings of the row
            Layout.rightMargin: 8 + row.spacing
            text: card.message
            // The whole message, also where the card cuts it short.
            Accessible.role: Accessible.StaticText
            Accessible.name: card.message
            color: "white"
            font.pixelSize: 13
            font.weight: Font.Medium
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
        }

        Item {
            id: okButton
            objectName: "okButton"
            Accessible.role: Accessible.Button
            Accessible.name: okLabel.text
            Accessible.onPressAction: card.dismissed()
            implicitWidth: okLabel.implicitWidth + 28
            implicitHeight: okLabel.implicitHeight + 12
            Effects.DropShadow {
                anchors.fill: okFill
                source: okFill
                visible: card.translucent
                transparentBorder: true
                verticalOffset: 2
                radius: 6
                samples: 13
                color: DesignTokens.withAlpha(DesignTokens.systemOrange, 0.4)
            }
            Rectangle {
                id: okFill
                anchors.fill: parent
                radius: height / 2
                border.width: 0.5
                border.color: Qt.rgba(1, 1, 1, 0.15)
                gradient: Gradient {
                    GradientStop { position: 0; color: DesignTokens.withAlpha(DesignTokens.systemOrange, 0.9) }
                    GradientStop { position: 1; color: DesignTokens.withAlpha(DesignTokens.systemOrange, 0.7) }
                }
            }
            Text {
                id: okLabel
                anchors.centerIn: parent
                text: "OK"
                Accessible.ignored: true
                color: "white"
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            TapHandler {
                onTapped: card.dismissed()
            }
        }
    }
}
