pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Stats

// The achievements card: the last completed badge, then the next goal with its progress, or a
// closing block once every badge is unlocked.
DashboardCard {
    id: root

    property QtObject statsManager: StatsManager

    readonly property BadgeProgressModel model: BadgeProgressModel {
        statsManager: root.statsManager
    }

    icon: "🏆"
    title: root.model.title
    // In a half-width card the title ends in its count, cut first at the usual floor.
    titleMinimumScale: 0.55

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 16

        ProgressiveBadgeItem {
            objectName: "completedBadge"
            Layout.fillWidth: true
            row: root.model.completed
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: DesignTokens.quaternaryStroke
        }

        ProgressiveBadgeItem {
            objectName: "nextGoalBadge"
            visible: !root.model.allUnlocked
            Layout.fillWidth: true
            row: root.model.nextGoal ?? ({})
        }

        ColumnLayout {
            objectName: "allUnlockedBlock"
            visible: root.model.allUnlocked
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.bottomMargin: 20
            spacing: 8

            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "🎉"
                textFormat: Text.PlainText
                font.family: "Noto Color Emoji"
                font.pixelSize: 50
                Accessible.ignored: true
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "All Achievements Unlocked!"
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: DesignTokens.primaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "You're a Tavlen champion!"
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: DesignTokens.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Item {
        Layout.fillHeight: true
    }
}
