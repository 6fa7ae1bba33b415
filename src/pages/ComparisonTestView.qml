pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Dictation
import Tavlen.Pages

// The speech engine comparison game: one test phrase, read once for each player, each
// transcript scored by its word error rate. The game's recording ends with the page.
Rectangle {
    id: root
    objectName: "ComparisonTestView"

    color: DesignTokens.windowBackground

    ComparisonGame {
        id: comparisonGame
        dictationManager: DictationManager
        shortcutDictation: AudioManager
        analytics: AnalyticsManager
    }

    Component.onCompleted: {
        if (AnalyticsManager) {
            AnalyticsManager.trackSectionView("Comparison Test");
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        ColumnLayout {
            x: 24
            y: 24
            width: scroll.availableWidth - 48
            spacing: 24

            ColumnLayout {
                spacing: 8
                RowLayout {
                    spacing: 8
                    SymbolIcon {
                        name: "chart.bar.doc.horizontal"
                        size: 24
                        color: DesignTokens.systemOrange
                    }
                    Text {
                        text: "Game Play"
                        font.pixelSize: 28
                        font.weight: Font.Bold
                        color: DesignTokens.primaryText
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                }
                Text {
                    text: "How good you are with tongue twisters?"
                    font.pixelSize: 13
                    color: DesignTokens.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: phraseCard.implicitHeight + 32
                radius: 12
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(0.24, 0.24, 0.26, 0.3)

                ColumnLayout {
                    id: phraseCard
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 12

                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            text: "Test Phrase"
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: DesignTokens.primaryText
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        Button {
                            objectName: "changeButton"
                            text: "Change"
                            font.pixelSize: 12
                            onClicked: comparisonGame.changePhrase()
                            Accessible.name: text
                            // Qt 6.4 leaves a Button's accessible press without effect.
                            Accessible.onPressAction: comparisonGame.changePhrase()
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        TextField {
                            id: phraseField
                            objectName: "customPhraseField"
                            Layout.fillWidth: true
                            Layout.minimumHeight: 28
                            placeholderText: "Enter custom phrase"
                            text: comparisonGame.newPhrase
                            onTextEdited: comparisonGame.newPhrase = text
                            Accessible.name: "Enter custom phrase"
                        }
                        ProminentButton {
                            objectName: "addPhraseButton"
                            text: "Add"
                            onClicked: comparisonGame.addCustomPhrase()
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: phraseText.implicitHeight + 24
                        radius: 8
                        color: Qt.rgba(0.24, 0.24, 0.26, 0.1)
                        Text {
                            id: phraseText
                            objectName: "testPhraseText"
                            anchors.fill: parent
                            anchors.margins: 12
                            text: comparisonGame.testPhrase
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: 20
                            color: DesignTokens.primaryText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                PlayerPanel {
                    objectName: "player1Panel"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    game: comparisonGame
                    player: 1
                    playerColor: DesignTokens.systemBlue
                    transcript: comparisonGame.player1Text
                    words: comparisonGame.player1Words
                    characters: comparisonGame.player1Characters
                    accuracy: comparisonGame.player1Accuracy
                }
                PlayerPanel {
                    objectName: "player2Panel"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    game: comparisonGame
                    player: 2
                    playerColor: DesignTokens.systemPurple
                    transcript: comparisonGame.player2Text
                    words: comparisonGame.player2Words
                    characters: comparisonGame.player2Characters
                    accuracy: comparisonGame.player2Accuracy
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: metrics.implicitHeight + 32
                radius: 12
                color: Qt.rgba(0.24, 0.24, 0.26, 0.05)

                ColumnLayout {
                    id: metrics
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 12
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: "Comparison Metrics"
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: DesignTokens.primaryText
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 16
                        MetricTile {
                            objectName: "player1AccuracyTile"
                            title: "Player 1 Accuracy"
                            value: comparisonGame.player1Accuracy
                            tileColor: DesignTokens.systemBlue
                        }
                        MetricTile {
                            objectName: "player2AccuracyTile"
                            title: "Player 2 Accuracy"
                            value: comparisonGame.player2Accuracy
                            tileColor: DesignTokens.systemPurple
                        }
                        MetricTile {
                            objectName: "winnerTile"
                            title: "Winner"
                            value: comparisonGame.winner
                            tileColor: DesignTokens.systemGreen
                        }
                    }
                }
            }
        }
    }
}
