pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Onboarding

// How to dictate with the shortcut and recording mode in force; "Start Using Tavlen" ends the
// permission screen.
Item {
    id: root

    signal completePressed
    signal backPressed

    // Built in C++ from the current shortcut and mode; follows both while shown.
    readonly property var tutorialSteps: TutorialTexts.tutorialSteps(DictationShortcut.displayText,
                                                                     SettingsManager.recordingMode)

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(600, root.width - 120)
        spacing: 32

        RowLayout {
            Layout.fillWidth: true

            Button {
                id: back
                objectName: "backButton"
                flat: true
                text: "Back"
                padding: 4
                Accessible.name: "Back"
                Accessible.onPressAction: back.clicked()
                background: Item {}
                contentItem: Row {
                    spacing: 6

                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.left"
                        size: 12
                        color: DesignTokens.secondaryText
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: back.text
                        font.pixelSize: 14
                        color: DesignTokens.secondaryText
                    }
                }
                onClicked: {
                    AnalyticsManager.trackButtonClick("Permissions Back", { "onboarding_step": "how_to_use" })
                    root.backPressed()
                }

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 24

            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "How to use Tavlen"
                font.pixelSize: 32
                font.weight: Font.Bold
                color: DesignTokens.primaryText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Master voice dictation in any app"
                font.pixelSize: 20
                color: DesignTokens.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 20

                Repeater {
                    objectName: "tutorialCards"
                    model: root.tutorialSteps

                    TutorialCard {
                        required property var modelData

                        Layout.fillWidth: true
                        step: modelData.step
                        title: modelData.title
                        description: modelData.description
                        icon: modelData.icon
                    }
                }
            }
            OnboardingButton {
                objectName: "startButton"
                Layout.alignment: Qt.AlignHCenter
                prominent: true
                text: "Start Using Tavlen"
                onClicked: {
                    AnalyticsManager.trackButtonClick("Permissions Start Using Tavlen",
                                                      { "onboarding_step": "how_to_use" })
                    AnalyticsManager.track("Onboarding Completed", { "onboarding_step": "how_to_use" })
                    root.completePressed()
                }
            }
        }
    }
}
