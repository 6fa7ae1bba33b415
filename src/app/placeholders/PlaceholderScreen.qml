import QtQuick
import QtQuick.Layouts
import Tavlen.App

// Stands in for a whole-window screen that its own module provides later: a centred card.
Rectangle {
    id: root

    required property string title
    property string subtitle

    objectName: root.title
    gradient: Gradient {
        GradientStop {
            position: 0
            color: "#f5f5f7"
        }
        GradientStop {
            position: 1
            color: "#e8e8ed"
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 440
        height: card.implicitHeight + 64
        radius: 12
        color: "#ffffff"
        border.color: "#d9d9de"

        ColumnLayout {
            id: card
            anchors.centerIn: parent
            width: parent.width - 64
            spacing: 12

            AppLogo {
                Layout.alignment: Qt.AlignHCenter
                size: 56
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: root.title
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: "#1d1d1f"
                Accessible.role: Accessible.Heading
                Accessible.name: root.title
            }
            Text {
                Layout.fillWidth: true
                visible: root.subtitle.length > 0
                text: root.subtitle
                font.pixelSize: 13
                color: "#6e6e73"
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                // Qt 6.4 exposes a Text item to screen readers only with a name set.
                Accessible.role: Accessible.StaticText
                Accessible.name: root.subtitle
            }
        }
    }
}
