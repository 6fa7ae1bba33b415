pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core

// A full-width outlined row button with an icon and a label; a press reports the label as a
// button click before it runs `action`.
Item {
    id: root

    required property string label
    // Optional: when empty, the symbol `fallbackSymbol` in `tint` is the icon.
    property url image
    required property string fallbackSymbol
    required property color tint
    required property var action

    readonly property bool hasImage: String(image).length > 0

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    Button {
        id: button

        objectName: "socialButton"
        Accessible.name: root.label
        // Qt 6.4 Controls buttons do not act on the AT-SPI press by themselves.
        Accessible.onPressAction: if (button.enabled) button.clicked()
        anchors.fill: parent
        implicitHeight: DesignTokens.buttonHeight
        leftPadding: 12
        rightPadding: 12
        topPadding: 0
        bottomPadding: 0
        background: OutlineRowStyle { control: button }

        contentItem: RowLayout {
            spacing: 12

            Image {
                objectName: "icon.image"
                visible: root.hasImage
                source: root.image
                sourceSize.width: 40
                sourceSize.height: 40
                fillMode: Image.PreserveAspectFit
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
            }
            SymbolIcon {
                objectName: "icon.symbol"
                visible: !root.hasImage
                name: root.fallbackSymbol
                color: root.tint
                size: 20
                weight: Font.DemiBold
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
            }
            Text {
                objectName: "label"
                text: root.label
                font.weight: Font.DemiBold
                color: DesignTokens.primaryText
            }
            Item {
                Layout.fillWidth: true
            }
        }

        onClicked: {
            AnalyticsManager.trackButtonClick(root.label)
            if (typeof root.action === "function") {
                root.action()
            }
        }
    }
}
