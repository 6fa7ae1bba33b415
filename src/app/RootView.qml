import QtQuick
import Tavlen.App
import Tavlen.Onboarding
import Tavlen.Account

// The window's content: the permission screen, the sign-in screen or the main window.
Item {
    id: root

    required property RootViewModel model
    // The Whisper model download, shown by the main window's bar.
    property real downloadProgress: 0
    property bool isDownloading: false

    Loader {
        id: screenLoader
        objectName: "screenLoader"
        anchors.fill: parent
        sourceComponent: {
            switch (root.model.screen) {
            case RootViewModel.ScreenChoice.permissions:
                return permissionsScreen;
            case RootViewModel.ScreenChoice.signIn:
                return signInScreen;
            default:
                return mainScreen;
            }
        }
    }

    Component {
        id: permissionsScreen
        PermissionsView {}
    }
    Component {
        id: signInScreen
        LoginView {}
    }
    Component {
        id: mainScreen
        ContentView {
            downloadProgress: root.downloadProgress
            isDownloading: root.isDownloading
        }
    }

    Component.onCompleted: root.model.refreshPermissionStatus()
}
