import QtQuick
import QtQuick.Layouts
import Tavlen.Core

// One numbered step of the how-to-use page.
Rectangle {
    id: root

    required property int number
    required property string title
    required property string description
    required property string icon
    required property color color

    implicitHeight: content.implicitHeight + 32
    radius: 12
    color: "white"
    border.width: 1
    border.color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.3)
    Accessible.role: Accessible.Grouping
    Accessible.name: root.title

    RowLayout {
        id: content

        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        Rectangle {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            radius: 22
            color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.15)

            Text {
                anchors.centerIn: parent
                text: String(root.number)
                font.pixelSize: 20
                font.weight: Font.Bold
                color: root.color
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 6

            RowLayout {
                spacing: 8

                SymbolIcon {
                    name: root.icon
                    size: 15
                    color: root.color
                }
                Text {
                    objectName: "stepTitle"
                    text: root.title
                    font: DesignTokens.headlineFont
                    color: DesignTokens.primaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.title
                }
            }
            Text {
                objectName: "stepDescription"
                Layout.fillWidth: true
                text: root.description
                font.pixelSize: 13
                color: DesignTokens.secondaryText
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: root.description
            }
        }
    }
}
