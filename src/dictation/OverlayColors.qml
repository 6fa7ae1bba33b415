pragma Singleton
import QtQuick

// The named system colours the overlay cards use.
QtObject {
    readonly property color blue: "#007aff"
    readonly property color purple: "#af52de"
    readonly property color cyan: "#32ade6"
    readonly property color orange: "#ff9500"
    readonly property color pink: "#ff2d55"
    readonly property color red: "#ff3b30"
    function withAlpha(base: color, alpha: real): color {
        return Qt.rgba(base.r, base.g, base.b, alpha)
    }
    // Stand-in for the ultra-thin material: translucent with a compositor, opaque without one.
    function material(translucent: bool, opacity: real): color {
        return translucent ? Qt.rgba(0.11, 0.11, 0.13, 0.72 * opacity) : Qt.rgba(0.11, 0.11, 0.13, 1)
    }
}
