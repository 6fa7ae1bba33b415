pragma ComponentBehavior: Bound
import QtQuick
import Tavlen.Core

// The three-label header of the permission screen; the labels up to the current step are primary.
Row {
    id: root

    // "permissions" or "learn"
    required property string currentStep

    readonly property var labels: ["SIGN IN", "PERMISSIONS", "LEARN"]

    topPadding: 20
    spacing: 40

    Repeater {
        model: root.labels

        Row {
            id: entry

            required property string modelData
            required property int index

            spacing: 8

            Text {
                objectName: "progressLabel" + entry.index
                anchors.verticalCenter: parent.verticalCenter
                text: entry.modelData
                font: DesignTokens.captionMediumFont
                color: entry.index <= 1 || root.currentStep === "learn" ? DesignTokens.primaryText
                                                                         : DesignTokens.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: entry.modelData
            }
            SymbolIcon {
                objectName: "progressChevron" + entry.index
                visible: entry.index < 2
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.right"
                size: 11
                color: DesignTokens.secondaryText
            }
        }
    }
}
