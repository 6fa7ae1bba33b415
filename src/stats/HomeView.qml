import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Stats
import Tavlen.Onboarding

// No bound components here: Qt 6.4's Loader makes them in a context of its own and refuses them.
// The home page: a greeting, then the get-started card until onboarding is done, afterwards the
// dashboard; the completion sheet at the moment onboarding completes.
Rectangle {
    id: root
    objectName: "HomeView"

    // The shared onboarding state and statistics; tests hand in their own.
    property QtObject onboarding: UserOnboardingManager
    property QtObject statsManager: StatsManager
    property bool showCompletion: false

    readonly property bool showsGetStarted: root.onboarding.isFirstTimeUser && !root.showCompletion
    readonly property bool showsDashboard: !root.onboarding.isFirstTimeUser && !root.showCompletion

    // The main window's page surface: the sidebar stays greyer than every page.
    color: "#ffffff"

    Component.onCompleted: AnalyticsManager.trackSectionView("Home", { "onboarding_step": "home" })

    // Only a change seen while the page is up opens the sheet: a user who finished onboarding in
    // an earlier run never sees it.
    Connections {
        target: root.onboarding
        function onHasCompletedOnboardingChanged() {
            if (root.onboarding.hasCompletedOnboarding) {
                root.showCompletion = true;
            }
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * 24
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AlwaysOn
        }

        ColumnLayout {
            id: column
            x: 24
            y: 24
            width: scroller.width - 2 * 24
            spacing: DesignTokens.spacingXXL

            // Header
            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.alignment: Qt.AlignTop
                    spacing: DesignTokens.spacingXS
                    Text {
                        objectName: "homeTitle"
                        text: root.onboarding.isFirstTimeUser ? "Welcome to Tavlen" : "Your Productivity Hub"
                        textFormat: Text.PlainText
                        font: DesignTokens.titleFont
                        color: DesignTokens.primaryText
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        objectName: "homeSubtitle"
                        text: root.onboarding.isFirstTimeUser ? "Be the best among your peers!"
                                                              : "Track your progress and achievements"
                        textFormat: Text.PlainText
                        font: DesignTokens.subtitleFont
                        color: DesignTokens.secondaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
            }

            // The shortcut the page tells the user to press does nothing while another program
            // holds it.
            Text {
                objectName: "homeShortcutTaken"
                Layout.fillWidth: true
                visible: DictationShortcut.taken
                text: DictationShortcut.takenNoticeElsewhere
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: DesignTokens.subtitleFont
                color: DesignTokens.primaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
            }

            // Each part stays loaded while it fades out, and is made anew when it comes back.
            Loader {
                id: getStarted
                objectName: "getStartedLoader"
                Layout.fillWidth: true
                active: root.showsGetStarted || opacity > 0
                visible: active
                opacity: root.showsGetStarted ? 1 : 0
                Behavior on opacity {
                    NumberAnimation {
                        duration: DesignTokens.fadeAnimation.duration
                    }
                }
                sourceComponent: GetStartedCard {
                    onboarding: root.onboarding
                }
            }

            Loader {
                id: dashboard
                objectName: "dashboardLoader"
                Layout.fillWidth: true
                active: root.showsDashboard || opacity > 0
                visible: active
                opacity: root.showsDashboard ? 1 : 0
                Behavior on opacity {
                    NumberAnimation {
                        duration: DesignTokens.fadeAnimation.duration
                    }
                }
                sourceComponent: ColumnLayout {
                    spacing: DesignTokens.spacingXXL

                    PrivacyBanner {
                        Layout.fillWidth: true
                    }

                    GridLayout {
                        Layout.fillWidth: true
                        columns: 2
                        columnSpacing: DesignTokens.spacingL
                        rowSpacing: DesignTokens.spacingL

                        TodaysImpactCard {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.minimumWidth: 240
                            Layout.preferredWidth: 1
                            statsManager: root.statsManager
                        }
                        AllTimeStatsCard {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.minimumWidth: 240
                            Layout.preferredWidth: 1
                            statsManager: root.statsManager
                        }
                        StreakCard {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.minimumWidth: 240
                            Layout.preferredWidth: 1
                        }
                        BadgesCard {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.minimumWidth: 240
                            Layout.preferredWidth: 1
                            statsManager: root.statsManager
                        }
                    }

                    QuickActionsCard {
                        objectName: "quickActions"
                        Layout.fillWidth: true
                        onNavigate: destination => AppState.selection = destination
                    }
                }
            }
        }
    }

    Sheet {
        id: completionSheet
        objectName: "completionSheet"
        title: "All Set!"
        presented: root.showCompletion
        onDismissed: root.showCompletion = false
        CompletionView {
            onboarding: root.onboarding
            onDone: completionSheet.dismiss()
        }
    }
}
