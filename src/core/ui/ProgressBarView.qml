import QtQuick

// The 2-pixel model-download bar. The caller keeps `progress` within 0 to 1; a hidden bar
// keeps its height.
Item {
    id: root

    required property real progress
    required property bool isVisible

    // Animates only when `progress` changes, not when the offered width does.
    property real shownProgress: progress

    implicitHeight: 2
    height: 2
    opacity: isVisible ? 1 : 0

    Behavior on opacity {
        NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
    }
    Behavior on shownProgress {
        NumberAnimation { duration: 300; easing.type: Easing.Linear }
    }

    Rectangle {
        objectName: "track"
        anchors.fill: parent
        color: "transparent"
    }

    Rectangle {
        objectName: "fill"
        height: 2
        width: root.width * root.shownProgress

        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: DesignTokens.systemBlue }
            GradientStop {
                position: 1
                color: Qt.rgba(DesignTokens.systemBlue.r, DesignTokens.systemBlue.g, DesignTokens.systemBlue.b, 0.8)
            }
        }
    }
}
