pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavlen.Core

// The Help menu for the main window's MenuBar. It owns the About panel and the update
// result window that its items bring up.
Menu {
    id: menu
    title: qsTr("Help")

    property AboutPanel aboutPanel: AboutPanel {}
    property UpdateDialog updateDialog: UpdateDialog {}

    MenuItem {
        objectName: "checkForUpdates"
        text: HelpMenuCommands.title(HelpMenuCommands.CheckForUpdates)
        onTriggered: HelpMenuCommands.choose(HelpMenuCommands.CheckForUpdates)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "sendFeedback"
        text: HelpMenuCommands.title(HelpMenuCommands.SendFeedback)
        onTriggered: HelpMenuCommands.choose(HelpMenuCommands.SendFeedback)
    }
    MenuItem {
        objectName: "reportBug"
        text: HelpMenuCommands.title(HelpMenuCommands.ReportBug)
        onTriggered: HelpMenuCommands.choose(HelpMenuCommands.ReportBug)
    }
    MenuItem {
        objectName: "requestFeature"
        text: HelpMenuCommands.title(HelpMenuCommands.RequestFeature)
        onTriggered: HelpMenuCommands.choose(HelpMenuCommands.RequestFeature)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "joinDiscord"
        text: HelpMenuCommands.title(HelpMenuCommands.JoinDiscord)
        onTriggered: HelpMenuCommands.choose(HelpMenuCommands.JoinDiscord)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "privacyPolicy"
        text: HelpMenuCommands.title(HelpMenuCommands.PrivacyPolicy)
        onTriggered: HelpMenuCommands.choose(HelpMenuCommands.PrivacyPolicy)
    }
    MenuItem {
        objectName: "termsOfService"
        text: HelpMenuCommands.title(HelpMenuCommands.TermsOfService)
        onTriggered: HelpMenuCommands.choose(HelpMenuCommands.TermsOfService)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "aboutTavlen"
        text: HelpMenuCommands.title(HelpMenuCommands.AboutTavlen)
        onTriggered: HelpMenuCommands.choose(HelpMenuCommands.AboutTavlen)
    }
    MenuItem {
        objectName: "versionLine"
        text: HelpMenuCommands.versionLine
        enabled: false
    }

    Connections {
        target: HelpMenuCommands
        function onAboutPanelRequested() {
            menu.aboutPanel.show()
            menu.aboutPanel.raise()
        }
    }
}
