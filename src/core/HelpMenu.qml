pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// The Help menu for the main window's MenuBar. It owns the About panel and the update
// result window that its items bring up.
Menu {
    id: menu
    title: qsTr("Help")

    property AboutPanel aboutPanel: AboutPanel {}
    property UpdateDialog updateDialog: UpdateDialog {}

    MenuItem {
        objectName: "checkForUpdates"
        text: HelpMenuCommands.title(HelpMenuCommands.checkForUpdates)
        onTriggered: HelpMenuCommands.choose(HelpMenuCommands.checkForUpdates)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "sendFeedback"
        text: HelpMenuCommands.title(HelpMenuCommands.sendFeedback)
        onTriggered: HelpMenuCommands.choose(HelpMenuCommands.sendFeedback)
    }
    MenuItem {
        objectName: "reportBug"
        text: HelpMenuCommands.title(HelpMenuCommands.reportBug)
        onTriggered: HelpMenuCommands.choose(HelpMenuCommands.reportBug)
    }
    MenuItem {
        objectName: "requestFeature"
        text: HelpMenuCommands.title(HelpMenuCommands.requestFeature)
        onTriggered: HelpMenuCommands.choose(HelpMenuCommands.requestFeature)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "joinDiscord"
        text: HelpMenuCommands.title(HelpMenuCommands.joinDiscord)
        onTriggered: HelpMenuCommands.choose(HelpMenuCommands.joinDiscord)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "privacyPolicy"
        text: HelpMenuCommands.title(HelpMenuCommands.privacyPolicy)
        onTriggered: HelpMenuCommands.choose(HelpMenuCommands.privacyPolicy)
    }
    MenuItem {
        objectName: "termsOfService"
        text: HelpMenuCommands.title(HelpMenuCommands.termsOfService)
        onTriggered: HelpMenuCommands.choose(HelpMenuCommands.termsOfService)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "aboutTavlen"
        text: HelpMenuCommands.title(HelpMenuCommands.aboutTavlen)
        onTriggered: HelpMenuCommands.choose(HelpMenuCommands.aboutTavlen)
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
