import QtQuick
import QtQuick.Layouts
import Tavlen.Core

// One numbered card of the learn step.
Rectangle {
    id: root

    required property string step
    required property string title
    required property string description
    required property string icon

    implicitHeight: content.implicitHeight + 32
    radius: 12
    color: "white"
    Accessible.role: Accessible.Grouping
    Accessible.name: root.title

    RowLayout {
        id: content

        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        Rectangle {
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            radius: 16
            color: DesignTokens.accentBlue

            Text {
                anchors.centerIn: parent
                text: root.step
                font.pixelSize: 20
                font.weight: Font.Bold
                color: "white"
                Accessible.role: Accessible.StaticText
                Accessible.name: root.step
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Text {
                objectName: "tutorialTitle"
                Layout.fillWidth: true
                text: root.title
                font: DesignTokens.headlineFont
                color: DesignTokens.primaryText
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: root.title
            }
            Text {
                objectName: "tutorialDescription"
                Layout.fillWidth: true
                text: root.description
                font.pixelSize: 13
                color: DesignTokens.secondaryText
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: root.description
            }
        }
        SymbolIcon {
            name: root.icon
            size: 22
            color: DesignTokens.accentBlue
        }
    }
}
