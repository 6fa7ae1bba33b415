pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavlen.Core

// "Your Privacy, Explained": how speech and text are handled, and what stays on the computer.
GuidanceSheetFrame {
    id: root
    objectName: "PrivacyDetailsView"

    readonly property var privacySections: [
        {
            icon: "1.circle.fill",
            title: "Voice Recognition (100% Local)",
            description: "Your voice is processed entirely on your computer using local dictation model. No audio ever leaves your device."
        },
        {
            icon: "2.circle.fill",
            title: "Text Enhancement (Temporary)",
            description: "The transcribed text, the application type and any custom prompt are sent to thirdparty for enhancement. The enhanced text is immediately displayed and then erased from memory."
        },
        {
            icon: "3.circle.fill",
            title: "Zero Storage",
            description: "We don't store your transcriptions, enhanced text, or any personal content. Stats like word count are stored locally without any content."
        },
        {
            icon: "4.circle.fill",
            title: "No Content Tracking",
            description: "Tavlen sends anonymous usage events (never what you dictate) to a product-analytics service."
        }
    ]
    readonly property string storedLocally: ["• Usage statistics (word count, time saved)",
                                             "• Streak data",
                                             "• Your preferences (prompts, shortcuts)",
                                             "• Achievement progress"].join("\n")

    title: "Your Privacy, Explained"
    subtitle: "How Tavlen protects your data"
    confirmLabel: "Got it!"
    accentColor: DesignTokens.systemGreen
    implicitHeight: 600

    Repeater {
        model: root.privacySections
        RowLayout {
            id: section
            required property var modelData
            Layout.fillWidth: true
            spacing: 12

            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                name: section.modelData.icon
                size: 20
                color: DesignTokens.systemGreen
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

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: DesignTokens.quaternaryStroke
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12
        Text {
            text: "What We Store Locally"
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: DesignTokens.primaryText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            text: root.storedLocally
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: DesignTokens.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
