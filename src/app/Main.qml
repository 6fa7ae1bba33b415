pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavlen.Core

ApplicationWindow {
    id: window

    width: 900
    height: 640
    minimumWidth: 900
    maximumWidth: 900
    minimumHeight: 640
    maximumHeight: 640
    visible: true
    title: "Tavlen"

    Label {
        anchors.centerIn: parent
        text: "Tavlen"
        font.pixelSize: 28
        font.bold: true
    }
}
