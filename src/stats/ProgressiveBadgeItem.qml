pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavlen.Core

// One badge row of the achievements card: its disc, name, a check mark or a tag, and the
// progress bar with its text while the badge is not completed.
RowLayout {
    id: root

    // A row of BadgeProgressModel: {name, description, icon, progress, isCompleted, label, progressText}.
    required property var row

    readonly property bool isCompleted: root.row.isCompleted === true

    spacing: 12

    Item {
        implicitWidth: 44
        implicitHeight: 44
        Layout.alignment: Qt.AlignVCenter

        Rectangle {
            anchors.fill: parent
            radius: 22
            color: root.isCompleted ? Qt.rgba(1, 0.8, 0, 0.2) : Qt.rgba(0.24, 0.24, 0.26, 0.6 * 0.05)
            border.width: root.isCompleted ? 2 : 0
            border.color: Qt.rgba(1, 0.8, 0, 0.3)
        }
        Text {
            anchors.centerIn: parent
            text: root.row.icon ?? ""
            textFormat: Text.PlainText
            font.family: "Noto Color Emoji"
            font.pixelSize: 22
            // No grayscale filter over a colour font here: fading stands in for it.
            opacity: root.isCompleted ? 1 : 0.4
            Accessible.ignored: true
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Text {
                objectName: "badgeName"
                Layout.fillWidth: true
                text: root.row.name ?? ""
                textFormat: Text.PlainText
                font: DesignTokens.headlineFont
                color: root.isCompleted ? DesignTokens.primaryText : DesignTokens.secondaryText
                maximumLineCount: 1
                fontSizeMode: Text.HorizontalFit
                // Beside the tag in a half-width card the usual 0.7 floor cuts the longer names.
                minimumPixelSize: Math.round(DesignTokens.headlineFont.pixelSize * 0.6)
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            SymbolIcon {
                visible: root.isCompleted
                name: "checkmark.circle.fill"
                size: 16
                color: DesignTokens.systemGreen
            }
            Rectangle {
                objectName: "badgeTag"
                visible: !root.isCompleted
                implicitWidth: tag.implicitWidth + 16
                implicitHeight: tag.implicitHeight + 4
                radius: 8
                color: Qt.rgba(1, 0.584, 0, 0.2)
                Text {
                    id: tag
                    anchors.centerIn: parent
                    text: root.row.label ?? ""
                    textFormat: Text.PlainText
                    font: DesignTokens.captionFont
                    color: DesignTokens.systemOrange
                    maximumLineCount: 1
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        ColumnLayout {
            visible: !root.isCompleted
            Layout.fillWidth: true
            spacing: 4

            Item {
                Layout.fillWidth: true
                implicitHeight: 8
                Accessible.role: Accessible.ProgressBar
                Accessible.name: root.row.progressText ?? ""

                Rectangle {
                    anchors.fill: parent
                    radius: 4
                    color: Qt.rgba(0.24, 0.24, 0.26, 0.6 * 0.2)
                }
                Rectangle {
                    objectName: "badgeProgressFill"
                    height: parent.height
                    width: parent.width * Math.max(0, Math.min(1, root.row.progress ?? 0))
                    radius: 4
                    color: DesignTokens.systemOrange
                }
            }
            Text {
                objectName: "badgeProgressText"
                text: root.row.progressText ?? ""
                textFormat: Text.PlainText
                font: DesignTokens.smallCaptionFont
                color: DesignTokens.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Text {
            Layout.fillWidth: true
            text: root.row.description ?? ""
            textFormat: Text.PlainText
            font: DesignTokens.captionFont
            color: DesignTokens.secondaryText
            maximumLineCount: 1
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.round(DesignTokens.captionFont.pixelSize * 0.7)
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
