pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Pages
import Tavlen.Dictation

// The AI and models page: the enhancement switch and the speech model's download state.
Rectangle {
    id: root
    objectName: "AIModelsView"

    readonly property bool isAIEnhancementOn: !SettingsManager.isOfflineModeEnabled
    readonly property var downloads: WhisperModelDownloadManager

    color: DesignTokens.windowBackground

    Component.onCompleted: AnalyticsManager.trackSectionView("AI & Models")

    component SectionHeader: RowLayout {
        id: sectionHeader
        required property string symbol
        required property string title
        spacing: 6
        SymbolIcon {
            name: sectionHeader.symbol
            size: 13
            color: DesignTokens.secondaryText
        }
        Text {
            text: sectionHeader.title
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: DesignTokens.secondaryText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    component SectionBox: Rectangle {
        default property alias rows: column.data
        Layout.fillWidth: true
        implicitHeight: column.implicitHeight + 24
        radius: 10
        color: "#ffffff"
        border.color: DesignTokens.quaternaryStroke
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10
        }
    }

    component Caption: Text {
        font.pixelSize: 12
        color: DesignTokens.secondaryText
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth - 48
            x: 24
            spacing: 8

            SectionHeader {
                Layout.topMargin: 24
                symbol: "wand.and.stars"
                title: "Enhancement"
            }
            SectionBox {
                RowLayout {
                    spacing: 8
                    SymbolIcon {
                        objectName: "enhancementSymbol"
                        name: root.isAIEnhancementOn ? "bolt.horizontal.icloud.fill" : "icloud.slash"
                        size: 16
                        color: root.isAIEnhancementOn ? DesignTokens.systemGreen : DesignTokens.secondaryText
                    }
                    Text {
                        text: "AI Enhancement"
                        font.pixelSize: 14
                        color: DesignTokens.primaryText
                        Accessible.ignored: true
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Switch {
                        id: enhancementSwitch
                        objectName: "enhancementSwitch"
                        checked: root.isAIEnhancementOn
                        palette.highlight: DesignTokens.systemGreen
                        Accessible.name: "AI Enhancement"
                        // Written on the user's toggle only; the binding follows the store otherwise.
                        Accessible.onToggleAction: if (enabled) { toggle(); toggled(); }
                        onToggled: SettingsManager.isOfflineModeEnabled = !checked
                    }
                }
            }
            Caption {
                objectName: "enhancementFooter"
                text: root.isAIEnhancementOn
                      ? "AI enhances your dictation with context-aware rewriting, custom prompts, and tone adjustment."
                      : "Offline mode — dictation works entirely on-device. Dictated words never leave your computer."
            }

            SectionHeader {
                Layout.topMargin: 16
                symbol: "cpu"
                title: "Speech Model"
            }
            SectionBox {
                RowLayout {
                    objectName: "modelRow"
                    // Its own height only: stretched over the error row below, it centred the tile there.
                    Layout.fillHeight: false
                    spacing: 10
                    Rectangle {
                        objectName: "modelTile"
                        implicitWidth: 28
                        implicitHeight: 28
                        radius: 6
                        color: Qt.rgba(0, 0.48, 1, 0.1)
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: "waveform"
                            size: 14
                            color: DesignTokens.systemBlue
                        }
                    }
                    ColumnLayout {
                        objectName: "modelName"
                        spacing: 2
                        Text {
                            text: AIModelsPage.engineName
                            font.pixelSize: 14
                            color: DesignTokens.primaryText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Caption {
                            text: "On-device · 100+ languages"
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    // The first case that holds decides what the row ends with.
                    RowLayout {
                        visible: root.downloads.isDownloading
                        spacing: 6
                        BusyIndicator {
                            running: parent.visible
                            implicitWidth: 16
                            implicitHeight: 16
                        }
                        Text {
                            objectName: "percentText"
                            text: AIModelsPage.percentText(root.downloads.downloadProgress)
                            font.pixelSize: 12
                            color: DesignTokens.secondaryText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    Button {
                        objectName: "retryButton"
                        visible: !root.downloads.isDownloading && root.downloads.canRetry
                        text: "Retry"
                        Accessible.name: text
                        Accessible.onPressAction: if (enabled) clicked()
                        onClicked: root.downloads.retryDownload()
                    }
                    RowLayout {
                        objectName: "loadedRow"
                        visible: !root.downloads.isDownloading && !root.downloads.canRetry && root.downloads.isModelLoaded
                        spacing: 4
                        Text {
                            objectName: "loadedText"
                            text: root.downloads.statusText
                            font.pixelSize: 12
                            color: DesignTokens.systemGreen
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        SymbolIcon {
                            name: "checkmark.circle.fill"
                            size: 14
                            color: DesignTokens.systemGreen
                        }
                    }
                    Text {
                        objectName: "statusText"
                        visible: !root.downloads.isDownloading && !root.downloads.canRetry && !root.downloads.isModelLoaded
                        text: root.downloads.statusText
                        font.pixelSize: 12
                        color: {
                            switch (root.downloads.status) {
                            case WhisperModelDownloadManager.Loaded:
                                return DesignTokens.systemGreen
                            case WhisperModelDownloadManager.Downloading:
                                return DesignTokens.systemBlue
                            case WhisperModelDownloadManager.Failed:
                                return DesignTokens.systemRed
                            default:
                                return DesignTokens.systemOrange
                            }
                        }
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                Text {
                    objectName: "errorRow"
                    visible: root.downloads.hasDownloadError && root.downloads.canRetry
                    Layout.fillWidth: true
                    text: root.downloads.downloadError
                    textFormat: Text.PlainText
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: DesignTokens.systemRed
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Caption {
                    objectName: "attemptRow"
                    visible: root.downloads.isDownloading && root.downloads.attemptCount > 1
                    text: "Attempt " + root.downloads.attemptCount + "/3"
                }
            }
            RowLayout {
                objectName: "preparingRow"
                visible: WhisperPreload.isPreloadingWhisperModel && !root.downloads.isModelLoaded
                spacing: 6
                BusyIndicator {
                    running: parent.visible
                    implicitWidth: 12
                    implicitHeight: 12
                }
                Caption {
                    text: "Preparing model…"
                }
            }
            Caption {
                objectName: "engineFooter"
                visible: !(WhisperPreload.isPreloadingWhisperModel && !root.downloads.isModelLoaded)
                Layout.bottomMargin: 24
                text: "Whisper dictation is not available on this processor."
            }
        }
    }
}
