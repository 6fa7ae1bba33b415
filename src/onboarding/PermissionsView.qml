pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Onboarding

// The full-window screen shown while a permission is missing or the permission step is not yet
// done: the permissions step, then the learn step. The root view decides when it goes away.
Rectangle {
    id: root
    objectName: "PermissionsView"

    // "permissions" or "learn"; each showing starts on the permissions step.
    property string currentStep: "permissions"

    color: DesignTokens.windowBackground
    implicitWidth: 800
    implicitHeight: 600

    function showStep(step) {
        if (step === root.currentStep) {
            return
        }
        root.currentStep = step
        stack.replace(step === "learn" ? learnStep : permissionsStep)
        if (step === "learn") {
            AnalyticsManager.trackSectionView("Onboarding Learn", { "onboarding_step": "how_to_use" })
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        PermissionsProgressView {
            objectName: "progressView"
            Layout.alignment: Qt.AlignHCenter
            currentStep: root.currentStep
        }

        // Each step centres itself in the space below the header.
        StackView {
            id: stack
            objectName: "stepStack"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            initialItem: permissionsStep

            // The incoming step comes from the trailing edge, the outgoing one leaves towards the
            // leading edge, both fading; the same for either direction.
            replaceEnter: Transition {
                ParallelAnimation {
                    NumberAnimation { property: "x"; from: stack.width; to: 0; duration: 300; easing.type: Easing.InOutQuad }
                    NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300; easing.type: Easing.InOutQuad }
                }
            }
            replaceExit: Transition {
                ParallelAnimation {
                    NumberAnimation { property: "x"; from: 0; to: -stack.width; duration: 300; easing.type: Easing.InOutQuad }
                    NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 300; easing.type: Easing.InOutQuad }
                }
            }
        }
    }

    Component {
        id: permissionsStep

        PermissionsStepView {
            objectName: "permissionsStep"
            onContinuePressed: root.showStep("learn")
        }
    }
    Component {
        id: learnStep

        LearnStepView {
            objectName: "learnStep"
            onBackPressed: root.showStep("permissions")
            onCompletePressed: AppState.hasCompletedPermissions = true
        }
    }

    Component.onCompleted: AnalyticsManager.trackSectionView("Permissions", { "onboarding_step": "permissions" })
}
