pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core

// One application context: its symbol and name, "Custom" while a prompt is stored, its logos.
AbstractButton {
    id: root

    required property string title
    required property string symbol
    required property bool isCustom
    // The logos to show (at most five) and how many more the context has.
    required property var logos
    required property int extraLogoCount

    signal tapped

    readonly property color accent: root.isCustom ? DesignTokens.systemOrange : DesignTokens.systemPurple

    hoverEnabled: true
    padding: 16
    scale: root.hovered ? 1.01 : 1.0
    Behavior on scale {
        NumberAnimation {
            duration: 150
            easing.type: Easing.InOutQuad
        }
    }

    Accessible.role: Accessible.Button
    Accessible.name: root.title + (root.isCustom ? ", Custom" : "")
    Accessible.onPressAction: root.tapped()
    onClicked: root.tapped()

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -2
            radius: 12
            color: Qt.rgba(0, 0, 0, root.hovered ? 0.12 : 0.06)
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: root.isCustom ? Qt.rgba(1, 0.58, 0, 0.06) : "transparent"
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Qt.rgba(0.93, 0.93, 0.93, 0.95)
            border.width: root.isCustom ? 1.5 : 1
            border.color: root.isCustom ? Qt.rgba(1, 0.58, 0, 0.4)
                                        : Qt.rgba(0.24, 0.24, 0.26, root.hovered ? 0.4 : 0.25)
        }
    }

    contentItem: ColumnLayout {
        spacing: 14

        RowLayout {
            spacing: 8
            Rectangle {
                implicitWidth: 34
                implicitHeight: 34
                radius: 8
                color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.12)
                SymbolIcon {
                    objectName: "contextSymbol"
                    anchors.centerIn: parent
                    name: root.symbol
                    size: 16
                    weight: Font.DemiBold
                    color: root.accent
                }
            }
            Text {
                text: root.title
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: DesignTokens.primaryText
                Accessible.ignored: true
            }
            Item {
                Layout.fillWidth: true
            }
            RowLayout {
                objectName: "customBadge"
                visible: root.isCustom
                spacing: 4
                SymbolIcon {
                    name: "checkmark.circle.fill"
                    size: 12
                    color: DesignTokens.systemOrange
                }
                Text {
                    text: "Custom"
                    font.pixelSize: 12
                    color: DesignTokens.systemOrange
                    Accessible.ignored: true
                }
            }
            SymbolIcon {
                name: "chevron.right"
                size: 12
                color: DesignTokens.secondaryText
            }
        }

        RowLayout {
            spacing: 8
            Repeater {
                model: root.logos
                delegate: AppLogoView {
                    required property var modelData
                    app: modelData
                }
            }
            Text {
                objectName: "extraLogoCount"
                visible: root.extraLogoCount > 0
                text: "+" + root.extraLogoCount
                font.pixelSize: 11
                color: DesignTokens.secondaryText
                leftPadding: 6
                rightPadding: 6
                topPadding: 2
                bottomPadding: 2
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Rectangle {
                    z: -1
                    anchors.fill: parent
                    radius: height / 2
                    color: Qt.rgba(0.24, 0.24, 0.26, 0.1)
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }
}
