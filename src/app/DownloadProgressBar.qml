import QtQuick

// The 2-point model-download bar; hidden, it keeps its height so the layout never jumps.
Item {
    id: root

    property real progress: 0
    property bool isVisible: false

    implicitHeight: 2
    opacity: root.isVisible ? 1 : 0

    Behavior on opacity {
        NumberAnimation {
            duration: 300
            easing.type: Easing.InOutQuad
        }
    }

    Rectangle {
        objectName: "downloadFill"
        height: parent.height
        width: parent.width * root.progress
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: "#007aff"
            }
            GradientStop {
                position: 1
                color: Qt.rgba(0, 0.478, 1, 0.8)
            }
        }

        Behavior on width {
            NumberAnimation {
                duration: 300
                easing.type: Easing.Linear
            }
        }
    }
}
