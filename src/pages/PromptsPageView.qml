// No `pragma ComponentBehavior: Bound` here: Qt 6.4's Loader refuses bound components.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core

// The custom prompts page: a header, then the context cards, or a notice while enhancement is off.
Rectangle {
    id: root
    objectName: "PromptsPageView"

    color: DesignTokens.windowBackground

    Component.onCompleted: AnalyticsManager.trackSectionView("Prompts")

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 16

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 24
                Layout.leftMargin: 24
                Layout.rightMargin: 24

                ColumnLayout {
                    spacing: 4
                    Text {
                        text: "Custom Prompts"
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                        color: DesignTokens.primaryText
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        text: "Customize how AI enhances your text for different app contexts"
                        font.pixelSize: 13
                        color: DesignTokens.secondaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                RowLayout {
                    objectName: "requiresAIBadge"
                    visible: SettingsManager.isOfflineModeEnabled
                    spacing: 4
                    SymbolIcon {
                        name: "icloud.slash"
                        size: 12
                        color: DesignTokens.secondaryText
                    }
                    Text {
                        text: "Requires AI"
                        font.pixelSize: 12
                        color: DesignTokens.secondaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                implicitHeight: 1
                color: DesignTokens.quaternaryStroke
            }

            ColumnLayout {
                objectName: "offlineNotice"
                visible: SettingsManager.isOfflineModeEnabled
                Layout.fillWidth: true
                Layout.topMargin: 40
                Layout.bottomMargin: 40
                spacing: 12
                SymbolIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "icloud.slash"
                    size: 22
                    color: DesignTokens.secondaryText
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "Custom prompts require AI enhancement.\nTurn on AI Enhancement in AI & Models to use this feature."
                    font.pixelSize: 13
                    color: DesignTokens.secondaryText
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Loader {
                objectName: "promptsGrid"
                active: !SettingsManager.isOfflineModeEnabled
                visible: active
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.bottomMargin: 24
                sourceComponent: CustomPromptsView {}
            }
        }
    }
}
