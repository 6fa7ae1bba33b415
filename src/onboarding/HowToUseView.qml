pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Onboarding

// Static guidance: three steps with the current shortcut, and the kinds of applications that
// dictation works in.
ScrollView {
    id: root
    objectName: "HowToUseView"

    readonly property var steps: [
        { "number": 1, "title": "Click anywhere you want to type",
          "description": "Works in any text field \u2014 email, chat, documents, notes, forms, and more",
          "icon": "cursorarrow.click.2", "color": DesignTokens.systemBlue },
        { "number": 2, "title": "Press your keyboard shortcut",
          "description": TutorialTexts.howToUseShortcutDescription(DictationShortcut.displayText),
          "icon": "command.circle.fill", "color": DesignTokens.systemPurple },
        { "number": 3, "title": "Speak naturally",
          "description": "Say what you want to write \u2014 AI will enhance it and insert it automatically",
          "icon": "waveform", "color": DesignTokens.systemGreen }
    ]
    readonly property var categories: [
        { "category": "Communication", "apps": ["Mail", "Slack", "Teams", "WhatsApp", "Telegram", "Discord"],
          "icon": "bubble.left.and.bubble.right.fill", "color": DesignTokens.systemBlue },
        { "category": "Productivity", "apps": ["Notion", "Google Docs", "Joplin", "Evernote", "Simplenote"],
          "icon": "doc.text.fill", "color": DesignTokens.systemGreen },
        { "category": "Development", "apps": ["VS Code", "Kate", "IntelliJ", "Sublime Text", "Terminal"],
          "icon": "curlybraces", "color": DesignTokens.systemOrange },
        { "category": "Browsers", "apps": ["Chrome", "Chromium", "Firefox", "Vivaldi", "Brave"],
          "icon": "globe", "color": DesignTokens.systemPurple }
    ]

    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn

    ColumnLayout {
        width: root.availableWidth - 48
        x: 24
        spacing: 24

        Item {
            Layout.preferredHeight: 0
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 16

            RowLayout {
                spacing: 8

                SymbolIcon {
                    name: "mic.fill"
                    size: 22
                    color: DesignTokens.systemBlue
                }
                Text {
                    text: "How to Use Tavlen"
                    font.pixelSize: 28
                    font.weight: Font.Bold
                    color: DesignTokens.primaryText
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            Text {
                Layout.fillWidth: true
                text: "Transform your voice into polished text across all your favorite apps"
                font.pixelSize: 13
                color: DesignTokens.secondaryText
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: DesignTokens.quaternaryStroke
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 20

            Repeater {
                objectName: "stepCards"
                model: root.steps

                StepCard {
                    required property var modelData

                    Layout.fillWidth: true
                    number: modelData.number
                    title: modelData.title
                    description: modelData.description
                    icon: modelData.icon
                    color: modelData.color
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: box.implicitHeight + 40
            radius: 16
            color: "white"
            border.width: 1
            border.color: Qt.rgba(0.24, 0.24, 0.26, 0.2 * 0.6)

            ColumnLayout {
                id: box

                anchors.fill: parent
                anchors.margins: 20
                spacing: 16

                RowLayout {
                    spacing: 12

                    Rectangle {
                        Layout.preferredWidth: 48
                        Layout.preferredHeight: 48
                        radius: 24
                        gradient: Gradient {
                            orientation: Gradient.Vertical
                            GradientStop { position: 0; color: Qt.rgba(0, 0.48, 1, 0.2) }
                            GradientStop { position: 1; color: Qt.rgba(0.69, 0.32, 0.87, 0.15) }
                        }

                        SymbolIcon {
                            anchors.centerIn: parent
                            name: "sparkles"
                            size: 22
                            weight: Font.DemiBold
                            color: DesignTokens.systemPurple
                        }
                    }
                    ColumnLayout {
                        spacing: 4

                        Text {
                            text: "Works with Every App"
                            font.pixelSize: 22
                            font.weight: Font.Bold
                            color: DesignTokens.primaryText
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text {
                            text: "Universal compatibility \u2014 no integrations needed"
                            font.pixelSize: 13
                            color: DesignTokens.secondaryText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: DesignTokens.quaternaryStroke
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    Repeater {
                        objectName: "categoryRows"
                        model: root.categories

                        AppCategoryRow {
                            required property var modelData

                            Layout.fillWidth: true
                            category: modelData.category
                            apps: modelData.apps
                            icon: modelData.icon
                            color: modelData.color
                        }
                    }
                }
            }
        }

        Item {
            Layout.preferredHeight: 0
        }
    }

    Component.onCompleted: AnalyticsManager.trackSectionView("How To Use", { "onboarding_step": "how_to_use" })
}
