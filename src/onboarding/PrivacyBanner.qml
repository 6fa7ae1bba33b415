import QtQuick
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Onboarding

// No bound components here: Qt 6.4's Loader (the sheets') makes them in a context of its own.
// The green line at the top of the dashboard; its info button opens the privacy explainer.
Rectangle {
    id: root
    objectName: "PrivacyBanner"

    property bool showPrivacyDetails: false

    implicitHeight: row.implicitHeight + 2 * DesignTokens.spacingXL
    radius: DesignTokens.radiusL
    color: Qt.rgba(DesignTokens.privacyGreen.r, DesignTokens.privacyGreen.g, DesignTokens.privacyGreen.b, 0.06)
    border.width: 1
    border.color: Qt.rgba(DesignTokens.privacyGreen.r, DesignTokens.privacyGreen.g, DesignTokens.privacyGreen.b, 0.2)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: DesignTokens.spacingXL
        spacing: DesignTokens.spacingL

        SymbolIcon {
            name: "lock.shield.fill"
            size: 32
            color: DesignTokens.privacyGreen
        }
        ColumnLayout {
            spacing: DesignTokens.spacingS
            Text {
                text: "100% Private & Secure"
                textFormat: Text.PlainText
                font: DesignTokens.sectionTitleFont
                color: DesignTokens.primaryText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            RowLayout {
                spacing: DesignTokens.spacingXL
                Repeater {
                    model: ["Local Processing", "Zero Storage", "No Content Tracking"]
                    RowLayout {
                        id: chip
                        required property string modelData
                        spacing: 6
                        SymbolIcon {
                            name: "checkmark.circle.fill"
                            size: 12
                            color: DesignTokens.systemGreen
                        }
                        Text {
                            text: chip.modelData
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: DesignTokens.secondaryText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }
        Item {
            Layout.fillWidth: true
        }
        Item {
            objectName: "privacyInfoButton"
            implicitWidth: 22
            implicitHeight: 22
            Accessible.role: Accessible.Button
            Accessible.name: "Privacy details"
            Accessible.onPressAction: root.showPrivacyDetails = true
            SymbolIcon {
                anchors.centerIn: parent
                name: "info.circle"
                size: 20
                color: DesignTokens.secondaryText
            }
            TapHandler {
                onTapped: root.showPrivacyDetails = true
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
    }

    Sheet {
        id: detailsSheet
        objectName: "bannerPrivacySheet"
        title: "Your Privacy, Explained"
        presented: root.showPrivacyDetails
        onDismissed: root.showPrivacyDetails = false
        PrivacyDetailsView {
            onDone: detailsSheet.dismiss()
        }
    }
}
