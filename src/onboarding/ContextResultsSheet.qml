pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Onboarding

// The end of the demonstration: one card per context that has a text, then "Try Another" or
// "Continue". It closes itself through `closeRequested`; the presenter resets its flag then.
Rectangle {
    id: root
    objectName: "ContextResultsSheet"

    property QtObject onboarding: UserOnboardingManager
    // Runs instead of the sheet's own ending when set.
    property var onContinue: null

    signal closeRequested

    readonly property var contexts: [
        { key: "email", title: "Email", description: "Professional workplace email", symbol: "envelope.fill", tint: DesignTokens.systemBlue },
        { key: "slack", title: "Slack", description: "Quick team message", symbol: "number.square.fill", tint: DesignTokens.systemPurple },
        { key: "whatsapp", title: "WhatsApp", description: "Casual chat message", symbol: "message.badge.filled.fill", tint: DesignTokens.systemGreen },
        { key: "linkedin_post", title: "LinkedIn Post", description: "Engaging professional post", symbol: "briefcase.fill", tint: DesignTokens.systemCyan },
        { key: "tweet", title: "Tweet", description: "Concise social update", symbol: "quote.bubble.fill", tint: DesignTokens.systemMint },
        { key: "note", title: "Note", description: "Clean organized note", symbol: "note.text", tint: DesignTokens.systemOrange },
        { key: "task", title: "Task", description: "Actionable todo item", symbol: "checkmark.square.fill", tint: DesignTokens.systemIndigo }
    ]
    // The contexts that have a text, in case order, each with its position in the full order.
    readonly property var shownContexts: {
        const results = root.onboarding.contextResults;
        const shown = [];
        for (let i = 0; i < contexts.length; ++i) {
            if (results[contexts[i].key] !== undefined) {
                shown.push(Object.assign({ position: i, text: results[contexts[i].key] }, contexts[i]));
            }
        }
        return shown;
    }

    // The sheet may go away as it closes: keep what is needed first.
    function tryAnother() {
        const onboarding = root.onboarding;
        root.closeRequested();
        onboarding.contextResults = ({});
    }

    function continueTapped() {
        if (typeof root.onContinue === "function") {
            root.onContinue();
            return;
        }
        const onboarding = root.onboarding;
        root.closeRequested();
        onboarding.completeOnboarding();
    }

    implicitWidth: 700
    implicitHeight: 600
    color: "white"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.bottomMargin: 20
            spacing: 12
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                SymbolIcon {
                    name: "sparkles"
                    color: DesignTokens.systemPurple
                    size: 22
                }
                Text {
                    text: "Your text, adapted for every platform!"
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    font.bold: true
                    color: DesignTokens.primaryText
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Now use Tavlen in any app: just click, press your shortcut, and speak"
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: DesignTokens.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: DesignTokens.quaternaryStroke
        }

        ListView {
            id: cards
            objectName: "resultCards"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 12
            topMargin: 16
            bottomMargin: 16
            model: root.shownContexts
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AlwaysOn
            }
            delegate: Rectangle {
                id: card
                required property var modelData
                objectName: "resultCard_" + modelData.key
                x: 24
                width: cards.width - 48
                implicitHeight: cardColumn.implicitHeight + 32
                radius: 12
                color: "white"
                border.width: 1
                border.color: Qt.rgba(modelData.tint.r, modelData.tint.g, modelData.tint.b, 0.3)
                opacity: 0
                Component.onCompleted: appear.start()
                SequentialAnimation {
                    id: appear
                    PauseAnimation {
                        duration: 80 * card.modelData.position
                    }
                    NumberAnimation {
                        target: card
                        property: "opacity"
                        to: 1
                        duration: 300
                    }
                }

                ColumnLayout {
                    id: cardColumn
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 12
                    RowLayout {
                        spacing: 10
                        SymbolIcon {
                            Layout.preferredWidth: 28
                            name: card.modelData.symbol
                            color: card.modelData.tint
                            size: 20
                        }
                        ColumnLayout {
                            spacing: 2
                            Text {
                                text: card.modelData.title
                                textFormat: Text.PlainText
                                font: DesignTokens.headlineFont
                                color: DesignTokens.primaryText
                                Accessible.role: Accessible.Heading
                                Accessible.name: text
                            }
                            Text {
                                text: card.modelData.description
                                textFormat: Text.PlainText
                                font: DesignTokens.captionFont
                                color: DesignTokens.secondaryText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        SymbolIcon {
                            objectName: "copyButton"
                            name: "doc.on.doc"
                            color: DesignTokens.secondaryText
                            size: 14
                            ToolTip.visible: copyHover.hovered
                            ToolTip.text: "Copy to clipboard"
                            Accessible.role: Accessible.Button
                            Accessible.name: "Copy to clipboard"
                            Accessible.onPressAction: OnboardingDemo.copyToClipboard(card.modelData.text)
                            TapHandler {
                                onTapped: OnboardingDemo.copyToClipboard(card.modelData.text)
                            }
                            HoverHandler {
                                id: copyHover
                                cursorShape: Qt.PointingHandCursor
                            }
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: DesignTokens.quaternaryStroke
                    }
                    ScrollView {
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(120, resultText.implicitHeight)
                        TextArea {
                            id: resultText
                            objectName: "resultText"
                            readOnly: true
                            selectByMouse: true
                            background: null
                            padding: 0
                            wrapMode: TextEdit.Wrap
                            // Rewritten text from the backend: never rich text.
                            textFormat: TextEdit.PlainText
                            text: card.modelData.text
                            font.pixelSize: 13
                            color: DesignTokens.primaryText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: DesignTokens.quaternaryStroke
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            spacing: 12

            Rectangle {
                objectName: "tryAnotherButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: tryRow.implicitHeight + 24
                radius: 10
                color: Qt.rgba(0.5, 0.5, 0.5, 0.1)
                Accessible.role: Accessible.Button
                Accessible.name: "Try Another"
                Accessible.onPressAction: root.tryAnother()
                RowLayout {
                    id: tryRow
                    anchors.centerIn: parent
                    spacing: 6
                    SymbolIcon {
                        name: "arrow.counterclockwise"
                        size: 14
                    }
                    Text {
                        text: "Try Another"
                        textFormat: Text.PlainText
                        font: DesignTokens.headlineFont
                        color: DesignTokens.primaryText
                        Accessible.ignored: true
                    }
                }
                TapHandler {
                    onTapped: root.tryAnother()
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }

            Rectangle {
                objectName: "continueButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: continueRow.implicitHeight + 24
                radius: 10
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop {
                        position: 0
                        color: DesignTokens.systemPurple
                    }
                    GradientStop {
                        position: 1
                        color: DesignTokens.systemBlue
                    }
                }
                Accessible.role: Accessible.Button
                Accessible.name: "Continue"
                Accessible.onPressAction: root.continueTapped()
                RowLayout {
                    id: continueRow
                    anchors.centerIn: parent
                    spacing: 6
                    Text {
                        text: "Continue"
                        textFormat: Text.PlainText
                        font: DesignTokens.headlineFont
                        color: "white"
                        Accessible.ignored: true
                    }
                    SymbolIcon {
                        name: "arrow.right"
                        color: "white"
                        size: 14
                    }
                }
                TapHandler {
                    onTapped: root.continueTapped()
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
    }
}
