pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as Effects
import Tavlen.Core

// "Processing..." with a spinning wand over a turning colour wheel.
Item {
    id: card

    required property bool translucent
    property real rotationAngle: 0
    property real gradientRotation: 0

    implicitWidth: row.implicitWidth + 48
    implicitHeight: row.implicitHeight + 32

    CardBackground {
        anchors.fill: parent
        translucent: card.translucent
        radius: 20
        outlineStart: DesignTokens.withAlpha(DesignTokens.systemOrange, 0.6)
        outlineEnd: DesignTokens.withAlpha(DesignTokens.systemPurple, 0.3)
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
            implicitWidth: 40
            implicitHeight: 40
            Shape {
                id: wheel
                anchors.fill: parent
                visible: false
                ShapePath {
                    strokeColor: "transparent"
                    fillGradient: ConicalGradient {
                        centerX: 20
                        centerY: 20
                        angle: card.gradientRotation
                        GradientStop { position: 0; color: DesignTokens.systemOrange }
                        GradientStop { position: 0.25; color: DesignTokens.systemPink }
                        GradientStop { position: 0.5; color: DesignTokens.systemPurple }
                        GradientStop { position: 0.75; color: DesignTokens.systemBlue }
                        GradientStop { position: 1; color: DesignTokens.systemOrange }
                    }
                    PathAngleArc { centerX: 20; centerY: 20; radiusX: 20; radiusY: 20; sweepAngle: 360 }
                }
            }
            Effects.FastBlur {
                anchors.fill: wheel
                source: wheel
                radius: 16
                transparentBorder: true
                opacity: 0.8
            }
            Image {
                anchors.centerIn: parent
                source: "icons/wand.and.rays.inverse.svg"
                sourceSize.width: 25
                sourceSize.height: 25
                rotation: card.rotationAngle
            }
            ParallelAnimation {
                running: true
                loops: Animation.Infinite
                NumberAnimation { target: card; property: "rotationAngle"; from: 0; to: 360; duration: 3000 }
                NumberAnimation { target: card; property: "gradientRotation"; from: 0; to: 360; duration: 3000 }
            }
        }

        ColumnLayout {
            spacing: 4
            Text {
                text: "Processing..."
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: "white"
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Text {
                text: "Enhancing your text"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Qt.rgba(1, 1, 1, 0.8)
                font.pixelSize: 14
            }
        }
    }
}
