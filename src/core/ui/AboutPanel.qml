pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavlen.Core
import QtQuick.Layouts

// The standard About panel: name, version and copyright.
Window {
    id: panel
    objectName: "aboutPanel"
    title: qsTr("About Tavlen")
    width: 280
    height: 200
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    flags: Qt.Dialog
    color: palette.window

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 8

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Tavlen"
            font.pixelSize: 20
            font.bold: true
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: HelpMenuCommands.versionLine
            font.pixelSize: 12
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("© Tavlen Developers")
            font.pixelSize: 11
            opacity: 0.7
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("OK")
            Accessible.onPressAction: if (enabled) clicked()
            onClicked: panel.close()
        }
    }
}
