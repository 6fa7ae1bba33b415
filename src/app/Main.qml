// Not Bound: Qt 6.4's Loader cannot make a bound component ("outside its creation context").
import QtQuick
import QtQuick.Controls
import Tavlen.Core
import Tavlen.App
import Tavlen.Dictation

ApplicationWindow {
    id: window

    // The root content is fixed at 900 by 640; the menu bar sits above it.
    readonly property int rootContentHeight: 640 + (window.menuBar ? window.menuBar.height : 0)

    width: 900
    height: window.rootContentHeight
    minimumWidth: 900
    maximumWidth: 900
    minimumHeight: window.rootContentHeight
    maximumHeight: window.rootContentHeight
    visible: true
    title: "Tavlen"

    // Above the root content, which keeps its 900 by 640.
    menuBar: MenuBar {
        HelpMenu {}
    }

    // Made and bound by the composition root: the permission flags and the account state.
    required property RootViewModel rootModel

    // A closed window needs no pages (the overlay, the shortcut and the services go on without
    // them): they are released on close and built again when the window opens.
    Loader {
        objectName: "rootViewLoader"
        width: 900
        height: 640
        active: window.visible
        sourceComponent: rootView
    }

    Component {
        id: rootView
        RootView {
            model: rootModel
            downloadProgress: WhisperModelDownloadManager.downloadProgress
            isDownloading: WhisperModelDownloadManager.isDownloading
        }
    }

    // Closing the window only hides it; this is how the user ends Tavlen.
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
}
