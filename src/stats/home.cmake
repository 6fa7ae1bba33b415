# The home page and its cards.
list(APPEND STATS_SOURCES badgeprogress.h badgeprogress.cpp)
list(APPEND STATS_QML_FILES
    HomeView.qml
    DashboardCard.qml
    StreakCard.qml
    BadgesCard.qml
    ProgressiveBadgeItem.qml
    HorizontalStatItem.qml
    TodaysImpactCard.qml
    AllTimeStatsCard.qml
    StatMessageBox.qml
    QuickActionsCard.qml
    PrimaryActionButton.qml
    SecondaryActionButton.qml
)
