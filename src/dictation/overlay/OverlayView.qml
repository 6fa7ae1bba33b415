// Not Bound: Qt 6.4 refuses bound components in a view made with initial properties.
import QtQuick
import Tavlen.Dictation

// The overlay panel's content: the warning, listening or processing card, in that priority.
Item {
    id: root

    required property OverlayManager overlayManager
    readonly property string shownCard: overlayManager.warningMessage !== undefined ? "warning"
                                      : overlayManager.isListening ? "listening"
                                      : overlayManager.isProcessing ? "processing" : ""
    // The painted area in panel coordinates; the panel is cut to it without a compositor.
    readonly property rect contentBounds: {
        const item = content.item
        if (!item || !item.card)
            return Qt.rect(0, 0, 0, 0)
        // Read the geometry so the binding follows layout changes.
        let left = content.x + item.x + item.cardX + item.card.x
        let top = content.y + item.y + item.cardY + item.card.y
        let right = left + item.card.width
        let bottom = top + item.card.height
        if (item.chip && item.chip.visible) {
            const chipLeft = content.x + item.x + item.chip.x
            const chipTop = content.y + item.y + item.chip.y
            left = Math.min(left, chipLeft)
            right = Math.max(right, chipLeft + item.chip.width)
            bottom = Math.max(bottom, chipTop + item.chip.height)
        }
        return Qt.rect(Math.floor(left), Math.floor(top), Math.ceil(right - left), Math.ceil(bottom - top))
    }

    width: 400
    height: 140

    Loader {
        id: content
        anchors.centerIn: parent
        sourceComponent: root.shownCard === "warning" ? warningContent
                       : root.shownCard === "listening" ? listeningContent
                       : root.shownCard === "processing" ? processingContent : null
    }

    // While the panel warms up: every card once, away from the one corner pixel left visible.
    Loader {
        anchors.centerIn: parent
        active: root.overlayManager.isWarmingUp
        sourceComponent: warningContent
    }
    Loader {
        anchors.centerIn: parent
        active: root.overlayManager.isWarmingUp
        sourceComponent: listeningContent
    }
    Loader {
        anchors.centerIn: parent
        active: root.overlayManager.isWarmingUp
        sourceComponent: processingContent
    }

    Component {
        id: warningContent
        Item {
            readonly property Item card: warning
            readonly property real cardX: 0
            readonly property real cardY: 0
            readonly property Item chip: null
            width: 360
            height: 64
            ModernWarningView {
                id: warning
                objectName: "warningCard"
                anchors.centerIn: parent
                width: parent.width
                message: root.overlayManager.warningMessage ?? ""
                translucent: root.overlayManager.isTranslucent
                onDismissed: root.overlayManager.hideWarning()
            }
        }
    }

    Component {
        id: listeningContent
        Column {
            readonly property Item card: listening
            readonly property real cardX: frame.x
            readonly property real cardY: frame.y
            readonly property Item chip: offlineChip
            spacing: 4
            Item {
                id: frame
                width: root.overlayManager.isManualStopMode ? 340 : 280
                height: 100
                ModernListeningView {
                    id: listening
                    objectName: "listeningCard"
                    anchors.centerIn: parent
                    width: parent.width
                    isOffline: root.overlayManager.isOfflineMode
                    isManualStop: root.overlayManager.isManualStopMode
                    translucent: root.overlayManager.isTranslucent
                    onStop: root.overlayManager.stopRecording()
                }
            }
            OfflineChip {
                id: offlineChip
                objectName: "offlineChip"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.overlayManager.isOfflineMode
                translucent: root.overlayManager.isTranslucent
            }
        }
    }

    Component {
        id: processingContent
        Item {
            readonly property Item card: processing
            readonly property real cardX: 0
            readonly property real cardY: 0
            readonly property Item chip: null
            width: 280
            height: 100
            ModernProcessingView {
                id: processing
                objectName: "processingCard"
                anchors.centerIn: parent
                translucent: root.overlayManager.isTranslucent
            }
        }
    }
}
