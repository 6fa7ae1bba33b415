import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Onboarding

// Not bound: the expanded section is made by a Loader, which Qt 6.4 gives a context of its own.
// The first-run card of the home page: a teaser, then the demonstration. It ends onboarding only
// through the onboarding state.
Rectangle {
    id: root
    objectName: "GetStartedCard"

    // The shared onboarding state; the home page hands in its own.
    property QtObject onboarding: UserOnboardingManager

    property bool isExpanded: false
    property bool showResultsSheet: false
    property bool showSkipConfirm: false

    readonly property string shortcutText: DictationShortcut.textOrFallback
    readonly property bool hasResults: Object.keys(root.onboarding.contextResults).length > 0
    // Results that are set but not on screen (the sheet was closed with Escape): the card offers
    // them again, or the user would have no way to "Continue" until the next preview.
    readonly property bool canShowResults: root.hasResults && !root.showResultsSheet && !presentTimer.running
    readonly property Item loadingNotice: expandedLoader.item ? expandedLoader.item.loadingNotice : null
    readonly property Item demoBox: expandedLoader.item ? expandedLoader.item.demoBox : null

    function expand() {
        root.isExpanded = true;
    }

    function previewExample() {
        OnboardingDemo.previewExample(root.onboarding);
    }

    function confirmSkip() {
        root.showSkipConfirm = true;
    }

    // Scrolls the page that holds the card (if any) so that `item` is in view.
    function bringIntoView(item) {
        let flick = root.parent;
        while (flick && !(flick instanceof Flickable))
            flick = flick.parent;
        if (!flick || !item)
            return;
        const pos = item.mapToItem(flick.contentItem, 0, 0);
        const bottom = pos.y + item.height;
        if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(Math.max(0, flick.contentHeight - flick.height), bottom - flick.height + 24);
        else if (pos.y < flick.contentY)
            flick.contentY = Math.max(0, pos.y - 24);
    }

    // The results sheet opens half a second after results arrive; it is not tested again then.
    onHasResultsChanged: {
        if (root.hasResults && !root.showResultsSheet && !presentTimer.running)
            presentTimer.start();
    }
    Timer {
        id: presentTimer
        interval: 500
        onTriggered: root.showResultsSheet = true
    }

    implicitWidth: column.implicitWidth + 48
    implicitHeight: column.implicitHeight + 48
    radius: 20
    color: DesignTokens.ultraThinMaterial
    border.width: 1
    border.color: Qt.rgba(0.69, 0.32, 0.87, 0.3)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 20

        Text {
            visible: !root.isExpanded
            Layout.fillWidth: true
            text: "Stop Typing, Start Dictating! See Tavlen turning your speech into superior text!"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: DesignTokens.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Rectangle {
            objectName: "getStartedButton"
            visible: !root.isExpanded
            Layout.fillWidth: true
            implicitHeight: getStartedRow.implicitHeight + 16
            radius: 12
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
            Accessible.name: "Get Started"
            Accessible.onPressAction: root.expand()
            RowLayout {
                id: getStartedRow
                anchors.fill: parent
                anchors.margins: 8
                SymbolIcon {
                    name: "sparkles"
                    color: "white"
                }
                Text {
                    text: "Get Started"
                    textFormat: Text.PlainText
                    font: DesignTokens.headlineFont
                    color: "white"
                    Accessible.ignored: true
                }
                Item {
                    Layout.fillWidth: true
                }
                SymbolIcon {
                    name: "arrow.right"
                    color: "white"
                }
            }
            TapHandler {
                onTapped: root.expand()
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }

        Loader {
            id: expandedLoader
            Layout.fillWidth: true
            active: root.isExpanded
            visible: active
            sourceComponent: expandedSection
        }
    }

    Component {
        id: expandedSection

        ColumnLayout {
            id: expanded
            readonly property Item loadingNotice: notice
            readonly property Item demoBox: demoBox
            spacing: 20
            opacity: 0
            Component.onCompleted: opacity = 1
            Behavior on opacity {
                NumberAnimation {
                    duration: 300
                }
            }

            Rectangle {
                objectName: "worksInAnyApp"
                Layout.fillWidth: true
                implicitHeight: anyApp.implicitHeight + 32
                radius: 12
                color: Qt.rgba(0.69, 0.32, 0.87, 0.08)
                border.width: 1
                border.color: Qt.rgba(0.69, 0.32, 0.87, 0.3)
                ColumnLayout {
                    id: anyApp
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 12
                    RowLayout {
                        spacing: 8
                        SymbolIcon {
                            name: "sparkles"
                            color: DesignTokens.systemPurple
                            size: 20
                        }
                        Text {
                            text: "Works in Any App"
                            textFormat: Text.PlainText
                            font: DesignTokens.headlineFont
                            color: DesignTokens.primaryText
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                    }
                    Text {
                        objectName: "worksInAnyAppText"
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: "Click anywhere you want to type, press " + root.shortcutText
                              + ", and speak. Tavlen works in Mail, Slack, Notes, WhatsApp, Notion, Google Docs, and every other app."
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: DesignTokens.secondaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: DesignTokens.quaternaryStroke
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 12
                RowLayout {
                    spacing: 8
                    SymbolIcon {
                        name: "mic.fill"
                        color: DesignTokens.systemBlue
                    }
                    Text {
                        text: "Try it now: Press"
                        textFormat: Text.PlainText
                        font.pixelSize: 22
                        font.bold: true
                        color: DesignTokens.primaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    ShortcutChip {
                        objectName: "tryItChip"
                        shortcut: root.shortcutText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: root.shortcutText
                    }
                    Text {
                        text: "and speak"
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: DesignTokens.secondaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                Rectangle {
                    implicitWidth: exampleRow.implicitWidth + 24
                    implicitHeight: exampleRow.implicitHeight + 12
                    radius: 8
                    color: Qt.rgba(1, 0.58, 0, 0.05)
                    RowLayout {
                        id: exampleRow
                        anchors.centerIn: parent
                        spacing: 6
                        SymbolIcon {
                            name: "lightbulb.fill"
                            color: DesignTokens.systemOrange
                            size: 12
                        }
                        Text {
                            text: "Example:"
                            textFormat: Text.PlainText
                            font: DesignTokens.captionMediumFont
                            color: DesignTokens.secondaryText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            text: "\"" + OnboardingDemo.exampleSentence + "\""
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.italic: true
                            color: DesignTokens.secondaryText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }

            DemoInputBox {
                id: demoBox
                Layout.fillWidth: true
                onboarding: root.onboarding
            }

            RowLayout {
                Layout.fillWidth: true
                Text {
                    objectName: "previewExampleButton"
                    text: "Preview an example"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.underline: true
                    color: DesignTokens.secondaryText
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: root.previewExample()
                    TapHandler {
                        onTapped: root.previewExample()
                    }
                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "showResultsButton"
                    visible: root.canShowResults
                    text: "Show results"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.underline: true
                    color: DesignTokens.systemPurple
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: root.showResultsSheet = true
                    TapHandler {
                        onTapped: root.showResultsSheet = true
                    }
                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                }
                Item {
                    visible: root.canShowResults
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "skipButton"
                    text: "Skip for now"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.underline: true
                    color: DesignTokens.secondaryText
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: root.confirmSkip()
                    TapHandler {
                        onTapped: root.confirmSkip()
                    }
                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                }
            }

            ColumnLayout {
                id: notice
                objectName: "loadingNotice"
                Layout.fillWidth: true
                spacing: 20
                visible: root.onboarding.isLoadingResults
                // The expanded card is taller than most windows: scroll the notice into view.
                // Checked again as the layout places it.
                function reveal() {
                    if (visible)
                        Qt.callLater(root.bringIntoView, notice);
                }
                onVisibleChanged: reveal()
                onYChanged: reveal()
                onHeightChanged: reveal()
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: DesignTokens.quaternaryStroke
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 40
                    Layout.bottomMargin: 40
                    spacing: 16
                    BusyIndicator {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.bottomMargin: 8
                        running: notice.visible
                        scale: 1.5
                        Accessible.role: Accessible.Indicator
                        Accessible.name: "Generating"
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: "✨ Generating 7 app variations..."
                        textFormat: Text.PlainText
                        font: DesignTokens.headlineFont
                        color: DesignTokens.primaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: "This may take 10-15 seconds"
                        textFormat: Text.PlainText
                        font: DesignTokens.captionFont
                        color: DesignTokens.secondaryText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 8
                        SymbolIcon {
                            name: "sparkles"
                            color: DesignTokens.systemPurple
                            size: 12
                        }
                        Text {
                            text: "See how Tavlen adapts your text for email, slack, LinkedIn & more"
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

    Sheet {
        id: resultsSheet
        objectName: "resultsSheet"
        title: "Your text, adapted for every platform!"
        closesOnPressOutside: false
        presented: root.showResultsSheet
        onDismissed: root.showResultsSheet = false
        ContextResultsSheet {
            onboarding: root.onboarding
            onCloseRequested: resultsSheet.dismiss()
        }
    }

    Sheet {
        id: skipSheet
        objectName: "skipConfirm"
        title: "Skip setup?"
        presented: root.showSkipConfirm
        onDismissed: root.showSkipConfirm = false
        // A positioner, not a layout: layouts do not give wrapped text its height.
        Column {
            spacing: 16
            padding: 20
            Text {
                width: 380
                text: "Skip setup?"
                textFormat: Text.PlainText
                font: DesignTokens.headlineFont
                color: DesignTokens.primaryText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                width: 380
                wrapMode: Text.WordWrap
                text: "You'll miss seeing how AI adapts your text for different contexts like email, Slack, and LinkedIn. Give it a quick try!"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: DesignTokens.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item {
                width: 380
                height: buttons.height
                Row {
                    id: buttons
                    anchors.right: parent.right
                    spacing: 8
                    Button {
                        objectName: "continueSetupButton"
                        text: "Continue setup"
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onClicked: skipSheet.dismiss()
                    }
                    Button {
                        objectName: "skipAnywayButton"
                        text: "Skip anyway"
                        palette.buttonText: DesignTokens.systemRed
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onClicked: {
                            skipSheet.dismiss();
                            root.onboarding.skipOnboarding();
                        }
                    }
                }
            }
        }
    }
}
