pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import "SymbolCatalog.js" as SymbolCatalog

// A system symbol by name, drawn from our own catalogue; unknown names fall back to a
// related symbol or a dot. A picture only: what it means is the name of the control it sits in.
Item {
    id: root

    property string name
    property color color: DesignTokens.primaryText
    // The symbol's font size: the symbol fills a square of this side.
    property real size: 16
    property int weight: Font.Normal

    readonly property string resolvedName: SymbolCatalog.resolve(name)
    readonly property var entry: SymbolCatalog.lookup(name)
    readonly property real strokeWidth: weight >= Font.DemiBold ? 2.4 : (weight <= Font.Light ? 1.5 : 2)

    implicitWidth: size
    implicitHeight: size

    Text {
        visible: root.entry.glyph !== undefined
        anchors.centerIn: parent
        text: root.entry.glyph ?? ""
        Accessible.ignored: true
        color: root.color
        font.family: "DejaVu Sans"
        font.pixelSize: root.size
        font.weight: root.weight
    }

    Item {
        visible: root.entry.letter !== undefined
        anchors.fill: parent

        Rectangle {
            anchors.fill: parent
            anchors.margins: root.size * 0.06
            radius: width / 2
            color: root.entry.filled ? root.color : "transparent"
            border.width: root.entry.filled ? 0 : Math.max(1, root.size / 12)
            border.color: root.color
        }
        Text {
            anchors.centerIn: parent
            text: root.entry.letter ?? ""
            Accessible.ignored: true
            color: root.entry.filled ? "white" : root.color
            font.family: "DejaVu Sans"
            font.pixelSize: root.size * 0.6
            font.weight: Font.Bold
        }
    }

    // Multisampled at the drawn size, so paths stay smooth at any `size`.
    Item {
        visible: root.entry.path !== undefined
        anchors.fill: parent
        layer.enabled: visible
        layer.samples: 4

        Shape {
            width: 24
            height: 24
            transform: Scale { xScale: root.size / 24; yScale: root.size / 24 }

            ShapePath {
                fillRule: ShapePath.OddEvenFill
                fillColor: root.entry.stroke ? "transparent" : root.color
                strokeColor: root.entry.stroke ? root.color : "transparent"
                strokeWidth: root.entry.stroke ? root.strokeWidth : 0
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin

                PathSvg { path: root.entry.path ?? "" }
            }
        }
    }
}
