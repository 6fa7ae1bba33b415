import QtQuick
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Dictation
import Tavlen.Onboarding

// The two permission cards and "Continue", enabled once both are granted.
Item {
    id: root

    readonly property PermissionsStepModel model: stepModel

    signal continuePressed

    implicitHeight: column.implicitHeight

    PermissionsStepModel {
        id: stepModel
        audioManager: AudioManager
        accessibilityManager: AccessibilityManager
        analytics: AnalyticsManager
    }

    ColumnLayout {
        id: column

        anchors.centerIn: parent
        width: Math.min(600, root.width - 120)
        spacing: 32

        Text {
            Layout.fillWidth: true
            text: "Set up Tavlen on your computer"
            font.pixelSize: 32
            font.weight: Font.Bold
            color: DesignTokens.primaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 20

            PermissionCard {
                objectName: "accessibilityCard"
                Layout.fillWidth: true
                title: "Allow Tavlen to insert spoken words"
                description: "This lets Tavlen put your spoken words in the right textbox"
                buttonTitle: "Allow"
                isGranted: stepModel.hasGrantedAccessibility
                reason: stepModel.accessibilityReason
                onAllowPressed: stepModel.allowAccessibility()
            }
            PermissionCard {
                objectName: "microphoneCard"
                Layout.fillWidth: true
                title: "Allow Tavlen to use your microphone"
                description: "This enables voice recognition for dictation"
                buttonTitle: "Allow"
                isGranted: stepModel.hasGrantedMicrophone
                reason: stepModel.microphoneReason
                onAllowPressed: stepModel.allowMicrophone()
            }
        }

        OnboardingButton {
            objectName: "continueButton"
            Layout.alignment: Qt.AlignHCenter
            prominent: true
            text: "Continue"
            enabled: stepModel.hasGrantedAccessibility && stepModel.hasGrantedMicrophone
            onClicked: {
                AnalyticsManager.trackButtonClick("Permissions Continue", { "onboarding_step": "permissions" })
                root.continuePressed()
            }
        }
    }

    Component.onCompleted: stepModel.appear()
}
