list(APPEND DICTATION_SOURCES overlaymanager.h overlaymanager.cpp)
list(APPEND DICTATION_QML_FILES
    OverlayView.qml ModernListeningView.qml ModernProcessingView.qml ModernWarningView.qml OfflineChip.qml
    CardBackground.qml RoundedOutline.qml
)
list(APPEND DICTATION_RESOURCES
    icons/mic.fill.svg icons/stop.fill.svg icons/wand.and.rays.inverse.svg
    icons/exclamationmark.triangle.fill.svg icons/icloud.slash.svg
)
