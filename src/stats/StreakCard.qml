pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects as Effects
import Tavlen.Core

// The day-streak card: a faded sketch of a streak display under a "Coming Soon" notice. It shows
// no statistics: the sketch is fixed.
DashboardCard {
    id: root

    icon: "🔥"
    title: "Day Streak"

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
        implicitHeight: Math.max(sketch.implicitHeight, notice.implicitHeight)
        implicitWidth: sketch.implicitWidth

        ColumnLayout {
            id: sketch
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16
            opacity: 0.3
            layer.enabled: true
            layer.effect: Effects.FastBlur {
                radius: 2
            }
            Accessible.ignored: true

            Row {
                spacing: 6
                Repeater {
                    model: 10
                    Rectangle {
                        width: 12
                        height: 12
                        radius: 6
                        color: Qt.rgba(0.24, 0.24, 0.26, 0.6 * 0.2)
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 12
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Repeater {
                        model: ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"]
                        Text {
                            required property string modelData
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            textFormat: Text.PlainText
                            font: DesignTokens.microFont
                            color: DesignTokens.secondaryText
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Repeater {
                        model: 7
                        Item {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            implicitHeight: 20
                            SymbolIcon {
                                anchors.centerIn: parent
                                name: "circle"
                                size: 18
                                color: Qt.rgba(0.24, 0.24, 0.26, 0.6 * 0.3)
                            }
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: DesignTokens.quaternaryStroke
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 12
                Repeater {
                    model: [
                        { symbol: "trophy.fill", label: "Personal Best", value: "-- days" },
                        { symbol: "calendar.badge.clock", label: "Last Active", value: "--" }
                    ]
                    RowLayout {
                        id: sketchRow
                        required property var modelData
                        Layout.fillWidth: true
                        SymbolIcon {
                            name: sketchRow.modelData.symbol
                            size: 12
                            color: DesignTokens.secondaryText
                        }
                        Text {
                            Layout.fillWidth: true
                            text: sketchRow.modelData.label
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            textFormat: Text.PlainText
                            font: DesignTokens.captionFont
                            color: DesignTokens.secondaryText
                        }
                        Text {
                            text: sketchRow.modelData.value
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            textFormat: Text.PlainText
                            font: DesignTokens.captionFont
                            color: DesignTokens.secondaryText
                        }
                    }
                }
            }
        }

        ColumnLayout {
            id: notice
            anchors.fill: parent
            spacing: 12

            Item {
                Layout.fillHeight: true
            }
            SymbolIcon {
                Layout.alignment: Qt.AlignHCenter
                name: "clock.badge.exclamationmark"
                size: 36
                color: DesignTokens.systemOrange
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: notice.width
                text: "Coming Soon"
                textFormat: Text.PlainText
                font: DesignTokens.sectionTitleFont
                color: DesignTokens.primaryText
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Math.round(DesignTokens.sectionTitleFont.pixelSize * 0.8)
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Streak tracking will be available in the next update!"
                textFormat: Text.PlainText
                font: DesignTokens.captionFont
                color: DesignTokens.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item {
                Layout.fillHeight: true
            }
        }
    }
}
