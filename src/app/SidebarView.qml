pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.App
import Tavlen.Account

// The sidebar: product header, page rows bound to the selection, help links, account panel.
Rectangle {
    id: root

    property bool isHelpExpanded: false

    color: "#efeff2"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentHeight: list.implicitHeight
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: list
                width: parent.width
                spacing: 2

                // Header row
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 4 + 16
                    Layout.bottomMargin: 8 + 16
                    Layout.leftMargin: 16
                    Layout.rightMargin: 12
                    spacing: 10

                    AppLogo {
                        objectName: "logo"
                        size: 32
                    }

                    RowLayout {
                        spacing: 6
                        Text {
                            text: "Tavlen"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            color: "#1d1d1f"
                        }
                        Rectangle {
                            implicitWidth: beta.implicitWidth + 10
                            implicitHeight: beta.implicitHeight + 4
                            radius: height / 2
                            color: "#ff9500"
                            Text {
                                id: beta
                                anchors.centerIn: parent
                                text: "BETA"
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                font.pixelSize: 9
                                font.bold: true
                                color: "#ffffff"
                            }
                        }
                    }

                    Item {
                        Layout.fillWidth: true
                    }
                }

                // Navigation section
                Repeater {
                    model: NavigationModel.navigationRows
                    SidebarRow {
                        required property var modelData
                        objectName: "sidebarRow:" + modelData.title
                        Layout.fillWidth: true
                        title: modelData.title
                        symbol: modelData.symbol
                        selected: AppState.selection === modelData.destination
                        onActivated: AppState.selection = modelData.destination
                    }
                }

                Item {
                    Layout.preferredHeight: 14
                }

                // Help section
                Item {
                    id: helpToggle
                    objectName: "helpToggle"
                    Layout.fillWidth: true
                    implicitHeight: 30
                    Accessible.role: Accessible.Button
                    Accessible.name: "Help"
                    Accessible.onPressAction: helpToggle.toggle()

                    function toggle() {
                        NavigationModel.reportHelpToggle();
                        root.isHelpExpanded = !root.isHelpExpanded;
                    }

                    Rectangle {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        radius: 6
                        color: helpHover.hovered ? "#14000000" : "transparent"

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            anchors.rightMargin: 10
                            spacing: 8
                            SymbolIcon {
                                Layout.preferredWidth: 18
                                name: "questionmark.circle"
                                size: 15
                                weight: Font.Bold
                                color: "#1d1d1f"
                            }
                            Text {
                                Layout.fillWidth: true
                                text: "Help"
                                font.pixelSize: 13
                                color: "#1d1d1f"
                                Accessible.ignored: true
                            }
                            SymbolIcon {
                                name: "chevron.right"
                                size: 16
                                color: "#86868b"
                                rotation: root.isHelpExpanded ? 90 : 0
                                Behavior on rotation {
                                    NumberAnimation {
                                        duration: 200
                                        easing.type: Easing.InOutQuad
                                    }
                                }
                            }
                        }
                    }
                    HoverHandler {
                        id: helpHover
                    }
                    TapHandler {
                        onTapped: helpToggle.toggle()
                    }
                }

                Repeater {
                    model: root.isHelpExpanded ? NavigationModel.helpLinks : []
                    ColumnLayout {
                        id: linkEntry
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 0
                        Rectangle {
                            visible: linkEntry.modelData.dividerBefore
                            Layout.fillWidth: true
                            Layout.leftMargin: 20
                            Layout.rightMargin: 20
                            Layout.topMargin: 4
                            Layout.bottomMargin: 4
                            Layout.preferredHeight: 1
                            color: "#d9d9de"
                        }
                        HelpMenuItem {
                            objectName: "helpLink:" + linkEntry.modelData.title
                            Layout.fillWidth: true
                            icon: linkEntry.modelData.icon
                            title: linkEntry.modelData.title
                            url: linkEntry.modelData.url
                        }
                    }
                }
            }
        }

        // Account panel
        UserProfileView {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.bottomMargin: 8
        }
    }
}
