pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavlen.Core
import QtQuick.Layouts

// Tells the user what a check for updates found; opens the download page on request.
Window {
    id: dialog
    objectName: "updateDialog"
    title: qsTr("Software Update")
    width: 360
    height: 150
    flags: Qt.Dialog
    color: palette.window
    // Shown and hidden imperatively: closing the window by hand would break a binding on visible.
    onClosing: SoftwareUpdater.dismiss()

    Connections {
        target: SoftwareUpdater
        function onStateChanged() {
            if (SoftwareUpdater.state === SoftwareUpdater.Idle) {
                dialog.close()
            } else {
                dialog.show()
                dialog.raise()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Label {
            Layout.fillWidth: true
            text: SoftwareUpdater.message
            wrapMode: Text.WordWrap
            font.pixelSize: 13
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: SoftwareUpdater.state === SoftwareUpdater.Checking
            running: visible
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button {
                text: qsTr("Download")
                visible: SoftwareUpdater.state === SoftwareUpdater.UpdateAvailable
                Accessible.onPressAction: if (enabled) clicked()
                onClicked: {
                    SoftwareUpdater.openDownloadPage()
                    SoftwareUpdater.dismiss()
                }
            }
            Button {
                text: qsTr("OK")
                enabled: SoftwareUpdater.state !== SoftwareUpdater.Checking
                Accessible.onPressAction: if (enabled) clicked()
                onClicked: SoftwareUpdater.dismiss()
            }
        }
    }
}
