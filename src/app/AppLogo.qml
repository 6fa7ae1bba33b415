pragma ComponentBehavior: Bound
import QtQuick

// The product mark: a sound wave on a blue-violet rounded square.
Rectangle {
    id: root

    property real size: 32

    implicitWidth: root.size
    implicitHeight: root.size
    radius: root.size / 4
    gradient: Gradient {
        GradientStop {
            position: 0
            color: "#3d8bff"
        }
        GradientStop {
            position: 1
            color: "#7a4dff"
        }
    }

    Row {
        anchors.centerIn: parent
        spacing: root.size / 16
        Repeater {
            model: [0.25, 0.5, 0.69, 0.44, 0.25]
            Rectangle {
                required property real modelData
                anchors.verticalCenter: parent.verticalCenter
                width: root.size / 11
                height: root.size * modelData
                radius: width / 2
                color: "#ffffff"
            }
        }
    }
}
