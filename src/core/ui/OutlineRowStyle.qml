import QtQuick
import QtQuick.Templates as T

// The outlined row look, used as a button's background: a translucent material inside a
// rounded outline; the whole button shrinks to 0.997 and dims to 0.94 while pressed.
Rectangle {
    id: root

    // The template type: every style's Button derives from it.
    required property T.AbstractButton control

    radius: DesignTokens.controlCornerRadius
    color: DesignTokens.ultraThinMaterial
    border.width: 1
    border.color: DesignTokens.quaternaryStroke

    Binding {
        target: root.control
        property: "scale"
        value: root.control.down ? 0.997 : 1
    }
    Binding {
        target: root.control
        property: "opacity"
        value: root.control.down ? 0.94 : 1
    }
}
