pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavlen.Core

// "Help & Support": five short topics.
GuidanceSheetFrame {
    id: root
    objectName: "HelpView"

    readonly property var helpSections: [
        {
            icon: "mic.fill",
            title: "Start Dictating",
            description: "Press your keyboard shortcut anywhere on your computer to start dictating. Speak naturally — Tavlen captures your voice and types it out automatically."
        },
        {
            icon: "wand.and.stars",
            title: "AI Enhancement",
            description: "When AI Enhancement is on, your dictation is automatically cleaned up — filler words removed, grammar fixed, and tone applied. Toggle it anytime in AI & Models."
        },
        {
            icon: "text.badge.star",
            title: "Custom Prompts",
            description: "Custom Prompts let you tell Tavlen exactly how to rewrite your text for specific apps — like Slack, Gmail, or Notion. Set them up under Prompts in the sidebar."
        },
        {
            icon: "keyboard",
            title: "Change Your Shortcut",
            description: "Open Settings to change your keyboard shortcut to any key combination you prefer. You can also switch between Manual Stop and Auto Stop recording modes."
        },
        {
            icon: "exclamationmark.triangle.fill",
            title: "Troubleshooting",
            description: ["If Tavlen isn't working, make sure:",
                          "• A microphone is connected and switched on",
                          "• The desktop's accessibility support is on (required to type into apps)",
                          "• Your cursor is inside a text field when you trigger the shortcut"].join("\n")
        }
    ]

    title: "Help & Support"
    confirmLabel: "Got it!"
    accentColor: DesignTokens.systemGreen
    implicitHeight: 500

    Repeater {
        model: root.helpSections
        RowLayout {
            id: section
            required property var modelData
            Layout.fillWidth: true
            spacing: 12

            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                name: section.modelData.icon
                size: 20
                color: DesignTokens.systemBlue
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    Layout.fillWidth: true
                    text: section.modelData.title
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: DesignTokens.primaryText
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    Layout.fillWidth: true
                    text: section.modelData.description
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 13
                    color: DesignTokens.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
