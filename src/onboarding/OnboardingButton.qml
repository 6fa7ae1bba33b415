import QtQuick
import QtQuick.Controls
import Tavlen.Core

// A large button of the onboarding screens: `prominent` fills it with the accent colour,
// otherwise it is bordered.
Button {
    id: control

    property bool prominent: false

    implicitHeight: 36
    leftPadding: 20
    rightPadding: 20
    font.pixelSize: 15
    font.weight: control.prominent ? Font.DemiBold : Font.Medium
    Accessible.name: control.text
    // Qt 6.4 leaves a Button's press action unconnected: a screen reader's press would do nothing.
    Accessible.onPressAction: {
        if (control.enabled) {
            control.clicked()
        }
    }

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.prominent ? "white" : DesignTokens.accentBlue
        opacity: control.enabled ? 1 : 0.5
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: 8
        color: control.prominent ? (control.enabled ? DesignTokens.accentBlue : DesignTokens.systemGray)
                                 : Qt.rgba(0, 0.48, 1, control.down ? 0.2 : 0.1)
        opacity: control.prominent && !control.enabled ? 0.45 : (control.down ? 0.85 : 1)
    }

    HoverHandler {
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
