pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Dictation
import Tavlen.Pages

// The settings page: the recording mode with its silence timeout, the dictation shortcut, and
// the speech permission. Every change goes straight to the shared services.
Rectangle {
    id: root

    objectName: "SettingsView"
    color: DesignTokens.windowBackground

    readonly property bool autoStops: SettingsManager.recordingMode === Model.RecordingMode.pressOnceWithTimeout
    readonly property var modes: [
        { mode: Model.RecordingMode.holdToSpeak, label: "Hold to Speak" },
        { mode: Model.RecordingMode.pressOnceWithTimeout, label: "Press Once + Auto Stop" },
        { mode: Model.RecordingMode.manualStop, label: "Manual Stop" }
    ]
    readonly property var suggestions: ["Super + F5 (recommended)", "F8 (single key)", "Hold Alt, press /",
        "Hold Ctrl, press Space", "Hold Alt, press F1", "Hold Super, press F2"]

    Component.onCompleted: AnalyticsManager.trackSectionView("Settings")

    SpeechPermissionCheck {
        id: permissionCheck
        audioManager: AudioManager
    }

    ScrollView {
        id: scroll

        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth
            spacing: DesignTokens.spacingXL

            Item {
                Layout.preferredHeight: DesignTokens.spacingS
            }

            SettingsSection {
                id: modeSection

                objectName: "dictationModeSection"
                Layout.fillWidth: true
                Layout.leftMargin: DesignTokens.spacingXXL
                Layout.rightMargin: DesignTokens.spacingXXL
                title: "Dictation Mode"
                symbol: "waveform"
                footer: "Recording stops automatically after the chosen silence duration."
                footerShown: root.autoStops

                RowLayout {
                    objectName: "modePicker"
                    Layout.fillWidth: true
                    spacing: DesignTokens.spacingM

                    Text {
                        text: "Mode"
                        textFormat: Text.PlainText
                        color: DesignTokens.primaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Row {
                        spacing: 0

                        Repeater {
                            model: root.modes

                            Button {
                                id: segment

                                required property var modelData
                                objectName: "mode." + segment.modelData.label
                                text: segment.modelData.label
                                checkable: true
                                checked: SettingsManager.recordingMode === segment.modelData.mode
                                Accessible.role: Accessible.RadioButton
                                Accessible.name: text
                                Accessible.checkable: true
                                Accessible.checked: checked
                                Accessible.onPressAction: segment.clicked()
                                onClicked: {
                                    SettingsManager.recordingMode = segment.modelData.mode;
                                    // The binding stays: a press on the selected segment keeps it selected.
                                    segment.checked = Qt.binding(() => SettingsManager.recordingMode === segment.modelData.mode);
                                }
                            }
                        }
                    }
                }

                RowLayout {
                    id: autoStopRow

                    objectName: "autoStopRow"
                    // Slides in and out with the mode; hidden once it has slid out.
                    visible: opacity > 0
                    opacity: root.autoStops ? 1 : 0
                    clip: true
                    Layout.fillWidth: true
                    Layout.preferredHeight: root.autoStops ? implicitHeight : 0
                    spacing: DesignTokens.spacingM

                    Behavior on opacity {
                        NumberAnimation {
                            duration: 250
                            easing.type: Easing.InOutQuad
                        }
                    }
                    Behavior on Layout.preferredHeight {
                        NumberAnimation {
                            duration: 250
                            easing.type: Easing.InOutQuad
                        }
                    }

                    Text {
                        text: "Auto-stop after"
                        textFormat: Text.PlainText
                        color: DesignTokens.primaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Slider {
                        id: slider

                        objectName: "autoStopSlider"
                        Layout.fillWidth: true
                        from: 1
                        to: 15
                        stepSize: 1
                        snapMode: Slider.SnapAlways
                        value: SettingsManager.autoStopTimeout
                        Accessible.name: "Auto-stop after"
                        // Only a move by the user stores: showing the page never changes the value.
                        onMoved: SettingsManager.autoStopTimeout = slider.value
                    }
                    Text {
                        objectName: "autoStopValue"
                        Layout.preferredWidth: 28
                        horizontalAlignment: Text.AlignRight
                        text: Math.trunc(SettingsManager.autoStopTimeout) + "s"
                        textFormat: Text.PlainText
                        color: DesignTokens.secondaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            SettingsSection {
                objectName: "keyboardShortcutSection"
                Layout.fillWidth: true
                Layout.leftMargin: DesignTokens.spacingXXL
                Layout.rightMargin: DesignTokens.spacingXXL
                title: "Keyboard Shortcut"
                symbol: "keyboard"
                footer: "Press the shortcut anywhere to start voice dictation."

                ShortcutRecorderCard {
                    Layout.fillWidth: true
                    Layout.topMargin: 2
                    Layout.bottomMargin: 2
                }

                ColumnLayout {
                    objectName: "shortcutSuggestions"
                    Layout.fillWidth: true
                    spacing: DesignTokens.spacingS

                    Text {
                        text: "Suggestions"
                        textFormat: Text.PlainText
                        color: DesignTokens.secondaryText
                        font.pixelSize: 13
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: 3
                        rowSpacing: 6
                        columnSpacing: 6

                        Repeater {
                            model: root.suggestions

                            ShortcutSuggestionChip {
                                required property string modelData
                                Layout.alignment: Qt.AlignHCenter
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                title: modelData
                            }
                        }
                    }
                }
            }

            SettingsSection {
                objectName: "permissionsSection"
                Layout.fillWidth: true
                Layout.leftMargin: DesignTokens.spacingXXL
                Layout.rightMargin: DesignTokens.spacingXXL
                title: "Permissions"
                symbol: "lock.shield"

                RowLayout {
                    objectName: "speechPermissionRow"
                    Layout.fillWidth: true
                    spacing: DesignTokens.spacingS

                    SymbolIcon {
                        name: AudioManager.isAuthorized ? "checkmark.shield.fill" : "exclamationmark.shield.fill"
                        color: AudioManager.isAuthorized ? DesignTokens.systemGreen : DesignTokens.systemOrange
                    }
                    Text {
                        text: "Speech Recognition"
                        textFormat: Text.PlainText
                        color: DesignTokens.primaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "authorized"
                        visible: AudioManager.isAuthorized
                        text: "Authorized"
                        textFormat: Text.PlainText
                        color: DesignTokens.systemGreen
                        font: DesignTokens.captionFont
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Button {
                        id: grantButton

                        objectName: "grantPermission"
                        visible: !AudioManager.isAuthorized
                        enabled: !permissionCheck.checking
                        text: "Grant Permission"
                        font.pixelSize: 11
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.onPressAction: grantButton.clicked()
                        onClicked: permissionCheck.grant()
                    }
                }
                Text {
                    objectName: "permissionReason"
                    visible: !AudioManager.isAuthorized && permissionCheck.reasonText.length > 0
                    Layout.fillWidth: true
                    text: permissionCheck.reasonText
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: DesignTokens.secondaryText
                    font: DesignTokens.captionFont
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Item {
                Layout.preferredHeight: DesignTokens.spacingS
            }
        }
    }
}
