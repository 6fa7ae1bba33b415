pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Dictation
import Tavlen.Onboarding

// The practice field of the get-started card: the user dictates into it with the real shortcut
// (or types), and the end of a dictation asks for the per-context preview of its text.
Rectangle {
    id: root
    objectName: "DemoInputBox"

    // Where the results go; the shared onboarding state when null.
    property QtObject onboarding: null
    // The box's state and its one request per dictation.
    readonly property DemonstrationBox demo: DemonstrationBox {
        onboarding: root.onboarding
        audioManager: AudioManager
        overlay: OverlayManager
        demo: OnboardingDemo
    }
    readonly property string displayText: demo.displayText
    readonly property bool isListening: demo.isListening
    readonly property bool isProcessing: demo.isProcessing
    readonly property bool hasText: displayText.length > 0
    readonly property bool isInputFocused: editor.activeFocus
    readonly property string shortcutText: DictationShortcut.textOrFallback
    readonly property int wordCount: OnboardingDemo.wordCount(displayText)

    function withAlpha(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a);
    }

    readonly property color boxBorderColor: isListening ? withAlpha(DesignTokens.systemCyan, 0.5)
                                          : isProcessing ? withAlpha(DesignTokens.systemOrange, 0.5)
                                          : hasText ? withAlpha(DesignTokens.systemGreen, 0.3)
                                          : withAlpha(DesignTokens.systemGray, 0.2)

    implicitHeight: Math.max(220, stack.implicitHeight + 40)
    implicitWidth: stack.implicitWidth + 40
    radius: 12
    border.width: 2
    border.color: boxBorderColor
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop {
            position: 0
            color: root.isListening ? root.withAlpha(DesignTokens.systemCyan, 0.05)
                 : root.isProcessing ? root.withAlpha(DesignTokens.systemOrange, 0.05) : "white"
        }
        GradientStop {
            position: 1
            color: root.isListening ? root.withAlpha(DesignTokens.systemBlue, 0.05)
                 : root.isProcessing ? root.withAlpha(DesignTokens.systemPink, 0.05) : "white"
        }
    }
    Behavior on border.color {
        ColorAnimation {
            duration: 300
            easing.type: Easing.InOutQuad
        }
    }

    // The text area takes the focus shortly after the card expands, so a dictation finds it.
    Timer {
        interval: 300
        running: true
        onTriggered: editor.forceActiveFocus()
    }

    ColumnLayout {
        id: stack
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        Item {
            objectName: "statusIcon"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 60
            implicitHeight: 60
            Rectangle {
                anchors.fill: parent
                radius: 30
                visible: root.isListening || root.isProcessing
                color: root.isListening ? root.withAlpha(DesignTokens.systemCyan, 0.6)
                                        : root.withAlpha(DesignTokens.systemPurple, 0.6)
            }
            SymbolIcon {
                anchors.centerIn: parent
                name: root.isListening ? "mic.fill" : root.isProcessing ? "wand.and.rays.inverse" : "waveform"
                size: root.isListening || root.isProcessing ? 30 : 40
                weight: root.isListening || root.isProcessing ? Font.Medium : Font.Light
                color: root.isListening || root.isProcessing ? "white"
                                                              : root.withAlpha(DesignTokens.secondaryText, 0.5)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                Text {
                    objectName: "statusLabel"
                    text: OnboardingDemo.statusLabel(root.isListening, root.isProcessing, root.hasText).toUpperCase()
                    textFormat: Text.PlainText
                    font: DesignTokens.captionFont
                    color: DesignTokens.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Item {
                    Layout.fillWidth: true
                }
                RowLayout {
                    objectName: "shortcutHint"
                    visible: !root.isListening && !root.hasText
                    spacing: 4
                    Text {
                        text: "Press"
                        textFormat: Text.PlainText
                        font: DesignTokens.smallCaptionFont
                        color: DesignTokens.secondaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    ShortcutChip {
                        objectName: "shortcutHintChip"
                        shortcut: root.shortcutText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: root.shortcutText
                    }
                    Text {
                        text: "and speak"
                        textFormat: Text.PlainText
                        font: DesignTokens.smallCaptionFont
                        color: DesignTokens.secondaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 80 + 16
                radius: 8
                color: "white"
                border.color: editor.activeFocus ? root.withAlpha(DesignTokens.systemBlue, 0.5)
                            : root.isListening ? root.withAlpha(DesignTokens.systemCyan, 0.5)
                            : root.isProcessing ? root.withAlpha(DesignTokens.systemOrange, 0.5)
                            : root.hasText ? root.withAlpha(DesignTokens.systemGreen, 0.3)
                            : root.withAlpha(DesignTokens.systemGray, 0.2)
                border.width: editor.activeFocus || root.isListening || root.isProcessing ? 2 : 1

                Text {
                    objectName: "placeholder"
                    x: 12
                    y: 8
                    visible: !root.hasText && !editor.activeFocus
                    text: "Speak or type your message here..."
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: root.withAlpha(DesignTokens.secondaryText, 0.5)
                    Accessible.ignored: true
                }

                ScrollView {
                    anchors.fill: parent
                    anchors.margins: 8
                    TextArea {
                        id: editor
                        objectName: "demoEditor"
                        text: root.demo.displayText
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 13
                        color: DesignTokens.primaryText
                        background: null
                        // Read-only rather than disabled while listening: a disabled field drops
                        // the focus, and the dictation must find it again when it inserts.
                        readOnly: root.isListening
                        opacity: root.isListening ? 0.6 : 1.0
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "Speak or type your message here..."
                        onTextChanged: root.demo.displayText = text
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            RowLayout {
                objectName: "wordCount"
                spacing: 4
                opacity: root.hasText ? 1 : 0
                visible: opacity > 0
                Behavior on opacity {
                    NumberAnimation {
                        duration: 200
                    }
                }
                SymbolIcon {
                    name: root.wordCount >= 5 ? "checkmark.circle.fill" : "exclamationmark.circle"
                    color: root.wordCount >= 5 ? DesignTokens.systemGreen : DesignTokens.systemOrange
                    size: 11
                }
                Text {
                    objectName: "wordCountText"
                    text: OnboardingDemo.wordCountText(root.wordCount)
                    textFormat: Text.PlainText
                    font: DesignTokens.smallCaptionFont
                    color: DesignTokens.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "wordCountNote"
                    visible: root.wordCount < 5
                    text: "(need 5+ for best results)"
                    textFormat: Text.PlainText
                    font: DesignTokens.smallCaptionFont
                    color: DesignTokens.systemOrange
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Item {
                Layout.fillWidth: true
            }
            SymbolIcon {
                objectName: "clearButton"
                visible: root.hasText && !root.isListening
                name: "xmark.circle.fill"
                color: DesignTokens.secondaryText
                size: 16
                Accessible.role: Accessible.Button
                Accessible.name: "Clear"
                Accessible.onPressAction: root.demo.clearText()
                TapHandler {
                    onTapped: root.demo.clearText()
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
    }

    // The focus stays with the field across the listening state; give it back if it slipped.
    Connections {
        target: root.demo
        function onIsListeningChanged() {
            if (!root.demo.isListening && root.Window.active && !editor.activeFocus)
                editor.forceActiveFocus();
        }
    }
}
