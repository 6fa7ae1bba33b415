import QtQuick

// A shortcut shown as a small blue chip.
Rectangle {
    id: root

    required property string shortcut

    implicitWidth: label.implicitWidth + 8
    // An empty shortcut leaves the padding only.
    implicitHeight: shortcut.length > 0 ? label.implicitHeight + 4 : 4
    radius: 4
    color: Qt.rgba(DesignTokens.systemBlue.r, DesignTokens.systemBlue.g, DesignTokens.systemBlue.b, 0.8)

    Text {
        id: label

        anchors.centerIn: parent
        text: root.shortcut
        color: "white"
        font: DesignTokens.shortcutChipFont
    }
}
