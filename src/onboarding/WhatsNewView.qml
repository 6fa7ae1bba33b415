pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavlen.Core

// "What's New in Tavlen": what the three latest versions brought, newest first.
GuidanceSheetFrame {
    id: root
    objectName: "WhatsNewView"

    readonly property var releaseNotes: [
        {
            version: "1.0.5",
            icon: "✨",
            title: "Custom Prompts",
            features: ["Per-app AI prompts — tune how Tavlen rewrites text in Gmail, Slack, Notion, and 20+ apps",
                       "Test your prompt live with sample text before saving",
                       "Custom prompts saved locally — sent only with the dictations they apply to"]
        },
        {
            version: "1.0.4",
            icon: "🧠",
            title: "On-Device Speech Recognition",
            features: ["Transcription needs no internet connection — the on-device recognizer turns your speech into text on your computer",
                       "No audio ever leaves your computer"]
        },
        {
            version: "1.0.3",
            icon: "🎉",
            title: "Welcome to Tavlen!",
            features: ["AI-powered text enhancement with 8 tones: Auto, Professional, Casual, Friendly, Confident, Concise, Creative, Empathetic",
                       "Privacy-first: voice processing stays on your computer — only text is sent for enhancement",
                       "Productivity tracking with streaks, stats, and achievement badges",
                       "New sidebar: Home, Settings, AI & Models, and Prompts — all at your fingertips"]
        }
    ]

    title: "What's New in Tavlen"
    confirmLabel: "Awesome!"
    accentColor: DesignTokens.systemPink
    implicitHeight: 400

    Repeater {
        model: root.releaseNotes
        ColumnLayout {
            id: release
            required property var modelData
            Layout.fillWidth: true
            spacing: 12

            RowLayout {
                Text {
                    text: release.modelData.icon
                    textFormat: Text.PlainText
                    font.family: "Noto Color Emoji"
                    font.pixelSize: 26
                    Accessible.ignored: true
                }
                Text {
                    text: "Version " + release.modelData.version
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: DesignTokens.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Text {
                Layout.fillWidth: true
                text: release.modelData.title
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: DesignTokens.primaryText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: release.modelData.features
                    RowLayout {
                        id: feature
                        required property string modelData
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            Layout.alignment: Qt.AlignTop
                            text: "•"
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: DesignTokens.systemBlue
                            Accessible.ignored: true
                        }
                        Text {
                            Layout.fillWidth: true
                            text: feature.modelData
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
    }
}
