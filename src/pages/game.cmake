# The ComparisonTestView page.
list(APPEND PAGES_QML_FILES ComparisonTestView.qml)
list(APPEND PAGES_SOURCES comparisongame.h comparisongame.cpp)
list(APPEND PAGES_QML_FILES PlayerPanel.qml MetricTile.qml)
