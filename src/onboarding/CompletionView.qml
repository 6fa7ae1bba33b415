pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Onboarding

// The sheet that confirms the end of onboarding: the settings the user starts with, three tips,
// and a countdown after which it closes itself through `done`.
Item {
    id: root
    objectName: "CompletionView"

    // The home page's onboarding state.
    property QtObject onboarding: UserOnboardingManager
    // One countdown step; tests shorten it.
    property int tickInterval: 1000

    property bool showCheckmark: false
    property bool showContent: false
    property int countdown: 15
    // `done` was sent; nothing may send it again (the countdown stops with it).
    property bool finished: false

    // The sheet should close.
    signal done

    readonly property var toneNames: ["Auto", "Professional", "Casual", "Friendly", "Confident", "Concise",
        "Creative", "Empathetic"]
    readonly property var toneColors: [DesignTokens.systemPurple, DesignTokens.systemBlue, "#30B0C7",
        DesignTokens.systemGreen, DesignTokens.systemOrange, DesignTokens.systemCyan, DesignTokens.systemPink,
        DesignTokens.systemIndigo]
    readonly property int toneIndex: {
        const tone = root.onboarding.selectedToneFromOnboarding;
        return tone === null || tone === undefined ? 0 : Number(tone);
    }
    readonly property string toneText: root.toneNames[root.toneIndex] ?? "Auto"
    readonly property color toneColor: root.toneColors[root.toneIndex] ?? DesignTokens.systemPurple
    readonly property string shortcutText: DictationShortcut.textOrFallback
    readonly property string modeText: ["Hold to Speak", "Press Once + Auto Stop", "Manual Stop"][Number(
                                                                                                         SettingsManager.recordingMode)]
                                       ?? "Hold to Speak"
    readonly property string countdownText: root.countdown >= 1 ? "Auto-starting in " + root.countdown + " seconds"
                                                                : "Starting..."

    function finish() {
        if (root.finished)
            return;
        root.finished = true;
        root.done();
    }

    function countdownTick() {
        if (root.finished)
            return;
        if (root.countdown < 1) {
            root.finish();
            return;
        }
        tick.start();
    }

    Component.onCompleted: {
        root.showCheckmark = true;
        contentDelay.start();
        root.countdownTick();
    }

    Timer {
        id: contentDelay
        interval: 400
        onTriggered: root.showContent = true
    }
    Timer {
        id: tick
        interval: root.tickInterval
        onTriggered: {
            root.countdown -= 1;
            root.countdownTick();
        }
    }

    implicitWidth: 500
    // The content appears after the check mark; the sheet keeps its size and scrolls.
    implicitHeight: 600

    ScrollView {
        anchors.fill: parent
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        contentWidth: availableWidth
        // The column's own offset is not part of its implicit height: count the 24 px above and
        // below, or the countdown line ends beyond the scrollable area.
        contentHeight: column.y + column.implicitHeight + 24

        ColumnLayout {
            id: column
            x: 32
            y: 24
            width: 500 - 64
            spacing: 20

            Item {
                objectName: "checkmark"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                implicitWidth: 100
                implicitHeight: 100
                Rectangle {
                    anchors.fill: parent
                    radius: 50
                    color: Qt.rgba(0.2, 0.78, 0.35, 0.3)
                    opacity: root.showCheckmark ? 1 : 0
                    Behavior on opacity {
                        NumberAnimation {
                            duration: 400
                        }
                    }
                }
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "checkmark.circle.fill"
                    size: 64
                    color: DesignTokens.systemGreen
                    scale: root.showCheckmark ? 1.0 : 0.5
                    opacity: root.showCheckmark ? 1 : 0
                    Behavior on scale {
                        SpringAnimation {
                            spring: 3
                            damping: 0.3
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "completionContent"
                Layout.fillWidth: true
                visible: root.showContent
                spacing: 20
                opacity: root.showContent ? 1 : 0
                Behavior on opacity {
                    NumberAnimation {
                        duration: 500
                        easing.type: Easing.OutQuad
                    }
                }

                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "All Set!"
                    textFormat: Text.PlainText
                    font.pixelSize: 28
                    font.bold: true
                    color: DesignTokens.primaryText
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                Rectangle {
                    objectName: "summaryCard"
                    Layout.fillWidth: true
                    implicitHeight: summary.implicitHeight + 32
                    radius: 12
                    color: DesignTokens.ultraThinMaterial
                    border.width: 1
                    border.color: Qt.rgba(0.5, 0.5, 0.5, 0.2)
                    ColumnLayout {
                        id: summary
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 16
                        SettingSummaryRow {
                            objectName: "toneRow"
                            icon: "paintbrush.fill"
                            label: "AI Tone"
                            value: root.toneText
                            rowColor: root.toneColor
                        }
                        SettingSummaryRow {
                            objectName: "shortcutRow"
                            icon: "keyboard"
                            label: "Shortcut"
                            value: root.shortcutText
                            rowColor: DesignTokens.systemBlue
                        }
                        SettingSummaryRow {
                            objectName: "modeRow"
                            icon: "mic.fill"
                            label: "Mode"
                            value: root.modeText
                            rowColor: DesignTokens.systemPurple
                        }
                    }
                }

                Rectangle {
                    objectName: "tipsCard"
                    Layout.fillWidth: true
                    implicitHeight: tips.implicitHeight + 32
                    radius: 12
                    color: Qt.rgba(0, 0.48, 1, 0.05)
                    border.width: 1
                    border.color: Qt.rgba(0, 0.48, 1, 0.2)
                    ColumnLayout {
                        id: tips
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 12
                        Text {
                            text: "Quick Tips:"
                            textFormat: Text.PlainText
                            font: DesignTokens.headlineFont
                            color: DesignTokens.primaryText
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        QuickTipRow {
                            objectName: "tip0"
                            icon: "sparkles"
                            text: "Press " + root.shortcutText + " anywhere to start dictating"
                        }
                        QuickTipRow {
                            icon: "gearshape.fill"
                            text: "Customize tone, shortcut, and mode in Settings"
                        }
                        QuickTipRow {
                            icon: "shield.fill"
                            text: "Your voice data stays private—never stored on servers"
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Rectangle {
                        objectName: "startButton"
                        Layout.fillWidth: true
                        implicitHeight: startLabel.implicitHeight + 28
                        radius: 12
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop {
                                position: 0
                                color: DesignTokens.systemGreen
                            }
                            GradientStop {
                                position: 1
                                color: DesignTokens.systemMint
                            }
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: "Start Using Tavlen"
                        Accessible.onPressAction: root.finish()

                        RowLayout {
                            anchors.centerIn: parent
                            spacing: 8
                            Text {
                                id: startLabel
                                text: "Start Using Tavlen"
                                textFormat: Text.PlainText
                                font: DesignTokens.headlineFont
                                color: "white"
                                Accessible.ignored: true
                            }
                            SymbolIcon {
                                name: "arrow.right"
                                color: "white"
                            }
                        }
                        TapHandler {
                            onTapped: root.finish()
                        }
                        HoverHandler {
                            cursorShape: Qt.PointingHandCursor
                        }
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 4
                        opacity: 0.7
                        SymbolIcon {
                            name: "clock"
                            color: DesignTokens.secondaryText
                            size: 12
                        }
                        Text {
                            objectName: "countdownText"
                            text: root.countdownText
                            textFormat: Text.PlainText
                            font: DesignTokens.captionFont
                            color: DesignTokens.secondaryText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }
    }

    component SettingSummaryRow: RowLayout {
        id: row
        property string icon
        property string label
        property string value
        property color rowColor
        Layout.fillWidth: true
        spacing: 12
        SymbolIcon {
            Layout.preferredWidth: 30
            name: row.icon
            color: row.rowColor
            size: 20
        }
        ColumnLayout {
            spacing: 2
            Text {
                text: row.label
                textFormat: Text.PlainText
                font: DesignTokens.captionFont
                color: DesignTokens.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "value"
                text: row.value
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: DesignTokens.primaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Item {
            Layout.fillWidth: true
        }
    }

    component QuickTipRow: RowLayout {
        id: tip
        property string icon
        property string text
        Layout.fillWidth: true
        spacing: 12
        SymbolIcon {
            Layout.preferredWidth: 20
            name: tip.icon
            color: DesignTokens.systemBlue
            size: 12
        }
        Text {
            objectName: "tipText"
            Layout.fillWidth: true
            text: tip.text
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 15
            color: DesignTokens.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
