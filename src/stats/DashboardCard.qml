pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects as Effects
import Tavlen.Core

// The shell of every home card: an optional emoji and the title in a header line, an optional
// small text button at its end, the card's own content below, and a frame that lifts slightly
// while the pointer is over the card.
Item {
    id: root

    // An emoji before the title; empty shows no icon element.
    property string icon
    required property string title
    // The header button shows only when both are given.
    property var action: null
    property string actionLabel
    property bool isHovered: false
    // How far the title may shrink before it is cut; a title whose end matters (a count) goes lower.
    property real titleMinimumScale: 0.7
    default property alias content: body.data

    readonly property bool hasAction: typeof root.action === "function" && root.actionLabel.length > 0

    implicitWidth: column.implicitWidth + 2 * DesignTokens.spacingXL
    implicitHeight: column.implicitHeight + 2 * DesignTokens.spacingXL
    scale: root.isHovered ? 1.015 : 1.0
    Behavior on scale {
        NumberAnimation {
            duration: DesignTokens.springAnimation.duration
            easing.type: DesignTokens.springAnimation.easingType
            easing.overshoot: DesignTokens.springAnimation.overshoot
        }
    }

    // No blurred shadow without a compositor: a soft glow offset downwards stands in for it.
    Effects.RectangularGlow {
        anchors.fill: frame
        anchors.topMargin: root.isHovered ? 6 : 4
        anchors.bottomMargin: root.isHovered ? -6 : -4
        glowRadius: root.isHovered ? 12 : 8
        spread: 0
        cornerRadius: DesignTokens.radiusL + glowRadius
        color: Qt.rgba(0, 0, 0, 0.08)
        Behavior on glowRadius {
            NumberAnimation {
                duration: DesignTokens.springAnimation.duration
            }
        }
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: DesignTokens.radiusL
        color: DesignTokens.ultraThinMaterial
        border.width: 1
        border.color: Qt.rgba(0.24, 0.24, 0.26, 0.1)
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: DesignTokens.spacingXL
        spacing: DesignTokens.spacingL

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Text {
                visible: root.icon.length > 0
                text: root.icon
                textFormat: Text.PlainText
                // The colour face, also for emoji that have a text form (⚡).
                font.family: "Noto Color Emoji"
                font.pixelSize: 22
                Accessible.ignored: true
            }
            Text {
                objectName: "cardTitle"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                font: DesignTokens.cardTitleFont
                color: DesignTokens.primaryText
                maximumLineCount: 1
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Math.round(DesignTokens.cardTitleFont.pixelSize * root.titleMinimumScale)
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: root.title
            }
            Text {
                id: headerButton
                visible: root.hasAction
                text: root.actionLabel
                textFormat: Text.PlainText
                font: DesignTokens.captionFont
                color: DesignTokens.accentBlue
                Accessible.role: Accessible.Button
                Accessible.name: root.actionLabel
                Accessible.onPressAction: root.action()

                TapHandler {
                    onTapped: root.action()
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }

        ColumnLayout {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
        }
    }

    HoverHandler {
        onHoveredChanged: root.isHovered = hovered
    }
}
