pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Stats

// Today's words and time saved; the figures ease to a new value whenever today's words change.
DashboardCard {
    id: root

    property QtObject statsManager: StatsManager
    // The figures shown: they follow the model through a short ease-out.
    property real animatedWords: 0
    property real animatedTime: 0
    // Today's words when the figures last followed the model; the model announces every
    // change of any figure in one signal.
    property real followedWords: -1

    function follow() {
        root.followedWords = root.statsManager.todayWordsEnhanced;
        root.animatedWords = root.statsManager.todayWordsEnhanced;
        root.animatedTime = root.statsManager.todayTimeSaved;
    }

    icon: "⚡"
    title: "Today's Impact"

    Behavior on animatedWords {
        NumberAnimation {
            duration: DesignTokens.fadeAnimation.duration
            easing.type: DesignTokens.fadeAnimation.easingType
        }
    }
    Behavior on animatedTime {
        NumberAnimation {
            duration: DesignTokens.fadeAnimation.duration
            easing.type: DesignTokens.fadeAnimation.easingType
        }
    }

    Component.onCompleted: root.follow()

    Connections {
        target: root.statsManager
        function onStatsChanged() {
            if (root.statsManager.todayWordsEnhanced !== root.followedWords) {
                root.follow();
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: DesignTokens.spacingL

        RowLayout {
            Layout.fillWidth: true
            spacing: DesignTokens.spacingM

            HorizontalStatItem {
                objectName: "todayWords"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                value: String(Math.round(root.animatedWords))
                label: "words enhanced"
                color: DesignTokens.statBlue
            }
            Rectangle {
                implicitWidth: 1
                implicitHeight: 40
                color: DesignTokens.quaternaryStroke
            }
            HorizontalStatItem {
                objectName: "todayTime"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                value: StatsManager.formatTimeSaved(root.animatedTime)
                label: "time saved"
                color: DesignTokens.statGreen
            }
        }

        Rectangle {
            visible: root.statsManager.todayTimeSaved > 0
            Layout.fillWidth: true
            implicitHeight: 1
            color: DesignTokens.quaternaryStroke
        }
        StatMessageBox {
            objectName: "todayMessage"
            visible: root.statsManager.todayTimeSaved > 0
            Layout.fillWidth: true
            message: StatsManager.todayMotivationalMessage(root.statsManager.todayTimeSaved)
            tint: DesignTokens.statOrange
        }
    }

    Item {
        Layout.fillHeight: true
    }
}
