import QtQuick
import QtQuick.Layouts
import Tavlen.App

// Stands in for the account panel that the account module provides later.
Rectangle {
    objectName: "UserProfileView"
    implicitHeight: 48
    radius: 10
    color: "#e4e4e9"
    Accessible.role: Accessible.Pane
    Accessible.name: "Account"

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 8
        Rectangle {
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            radius: 14
            color: "#c7c7cc"
            SymbolGlyph {
                anchors.centerIn: parent
                name: "person.crop.circle"
                size: 16
                color: "#ffffff"
            }
        }
        Text {
            Layout.fillWidth: true
            text: "Account"
            font.pixelSize: 13
            color: "#1d1d1f"
            Accessible.ignored: true
        }
    }
}
