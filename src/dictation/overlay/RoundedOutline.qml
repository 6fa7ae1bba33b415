pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes

// The outline of a rounded rectangle stroked with a top-leading to bottom-trailing gradient:
// a ring between the outer shape and the shape inset by the line width.
Shape {
    id: outline

    required property real radius
    required property real lineWidth
    required property color startColor
    required property color endColor

    function ring(inset: real): string {
        const x0 = inset, y0 = inset, x1 = width - inset, y1 = height - inset
        const r = Math.max(0, Math.min(radius - inset, (x1 - x0) / 2, (y1 - y0) / 2))
        return `M ${x0 + r} ${y0} L ${x1 - r} ${y0} A ${r} ${r} 0 0 1 ${x1} ${y0 + r} L ${x1} ${y1 - r} `
             + `A ${r} ${r} 0 0 1 ${x1 - r} ${y1} L ${x0 + r} ${y1} A ${r} ${r} 0 0 1 ${x0} ${y1 - r} `
             + `L ${x0} ${y0 + r} A ${r} ${r} 0 0 1 ${x0 + r} ${y0} Z`
    }

    // Qt 6.4 Shapes smooth their edges only through a multisampled layer.
    layer.enabled: true
    layer.samples: 4
    ShapePath {
        strokeColor: "transparent"
        fillRule: ShapePath.OddEvenFill
        fillGradient: LinearGradient {
            x1: 0
            y1: 0
            x2: outline.width
            y2: outline.height
            GradientStop { position: 0; color: outline.startColor }
            GradientStop { position: 1; color: outline.endColor }
        }
        PathSvg { path: outline.ring(0) + " " + outline.ring(outline.lineWidth) }
    }
}
