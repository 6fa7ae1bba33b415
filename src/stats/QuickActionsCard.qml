import QtQuick
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Onboarding

// No bound components here: Qt 6.4's Loader (the sheets') makes them in a context of its own.
// Three buttons that switch to another page and three that open an information sheet.
DashboardCard {
    id: root

    property bool showHelp: false
    property bool showPrivacy: false
    property bool showWhatsNew: false

    // The page to switch to (a Model.NavDestination).
    signal navigate(int destination)

    icon: "⚡"
    title: "Quick Actions"

    ColumnLayout {
        Layout.fillWidth: true
        spacing: DesignTokens.spacingL

        RowLayout {
            Layout.fillWidth: true
            spacing: DesignTokens.spacingM

            PrimaryActionButton {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                icon: "wand.and.stars"
                label: "Custom Prompts"
                color: DesignTokens.systemPurple
                onAction: root.navigate(Model.NavDestination.prompts)
            }
            PrimaryActionButton {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                icon: "waveform"
                label: "Dictation Mode"
                color: DesignTokens.systemBlue
                onAction: root.navigate(Model.NavDestination.settings)
            }
            PrimaryActionButton {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                icon: "keyboard"
                label: "Shortcuts"
                color: DesignTokens.quickActionOrange
                onAction: root.navigate(Model.NavDestination.settings)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: DesignTokens.spacingM

            SecondaryActionButton {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                icon: "questionmark.circle.fill"
                label: "Help"
                color: DesignTokens.quickActionGreen
                onAction: root.showHelp = true
            }
            SecondaryActionButton {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                icon: "lock.shield.fill"
                label: "Privacy"
                color: DesignTokens.quickActionMint
                onAction: root.showPrivacy = true
            }
            SecondaryActionButton {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                icon: "sparkles"
                label: "What's New"
                color: DesignTokens.quickActionPink
                onAction: root.showWhatsNew = true
            }
        }
    }

    Sheet {
        id: helpSheet
        objectName: "helpSheet"
        title: "Help & Support"
        presented: root.showHelp
        onDismissed: root.showHelp = false
        HelpView {
            onDone: helpSheet.dismiss()
        }
    }
    Sheet {
        id: privacySheet
        objectName: "privacySheet"
        title: "Your Privacy, Explained"
        presented: root.showPrivacy
        onDismissed: root.showPrivacy = false
        PrivacyDetailsView {
            onDone: privacySheet.dismiss()
        }
    }
    Sheet {
        id: whatsNewSheet
        objectName: "whatsNewSheet"
        title: "What's New in Tavlen"
        presented: root.showWhatsNew
        onDismissed: root.showWhatsNew = false
        WhatsNewView {
            onDone: whatsNewSheet.dismiss()
        }
    }
}
