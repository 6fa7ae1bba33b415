pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Stats

// The all-time words and time saved, shown as the model holds them.
DashboardCard {
    id: root

    property QtObject statsManager: StatsManager

    icon: "📊"
    title: "All-Time Stats"

    ColumnLayout {
        Layout.fillWidth: true
        spacing: DesignTokens.spacingL

        RowLayout {
            Layout.fillWidth: true
            spacing: DesignTokens.spacingM

            HorizontalStatItem {
                objectName: "totalWords"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                value: String(root.statsManager.totalWordsEnhanced)
                label: "total words"
                color: DesignTokens.statPurple
            }
            Rectangle {
                implicitWidth: 1
                implicitHeight: 40
                color: DesignTokens.quaternaryStroke
            }
            HorizontalStatItem {
                objectName: "totalTime"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                value: StatsManager.formatTimeSaved(root.statsManager.totalTimeSaved)
                label: "time saved"
                color: DesignTokens.statGreen
            }
        }

        Rectangle {
            visible: root.statsManager.totalTimeSaved > 0
            Layout.fillWidth: true
            implicitHeight: 1
            color: DesignTokens.quaternaryStroke
        }
        StatMessageBox {
            objectName: "allTimeMessage"
            visible: root.statsManager.totalTimeSaved > 0
            Layout.fillWidth: true
            message: StatsManager.allTimeMotivationalMessage(root.statsManager.totalTimeSaved)
            tint: DesignTokens.statPurple
        }
    }

    Item {
        Layout.fillHeight: true
    }
}
