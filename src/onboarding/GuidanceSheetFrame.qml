pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core

// The frame of the information sheets: a title with a close button, the entries scrolling
// between it and the confirm button, at a fixed size. Both buttons only close the sheet.
Item {
    id: root

    required property string title
    property string subtitle
    required property string confirmLabel
    required property color accentColor
    default property alias entries: entryColumn.data

    // The sheet should close.
    signal done

    implicitWidth: 500
    implicitHeight: 500

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 24

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 4
                Text {
                    text: root.title
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    font.bold: true
                    color: DesignTokens.primaryText
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    visible: root.subtitle.length > 0
                    text: root.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: DesignTokens.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Item {
                Layout.fillWidth: true
            }
            Item {
                objectName: "closeButton"
                implicitWidth: 22
                implicitHeight: 22
                Accessible.role: Accessible.Button
                Accessible.name: "Close"
                Accessible.onPressAction: root.done()
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "xmark.circle.fill"
                    size: 20
                    color: DesignTokens.secondaryText
                }
                TapHandler {
                    onTapped: root.done()
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: DesignTokens.quaternaryStroke
        }

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: entryColumn.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AlwaysOn
            }

            ColumnLayout {
                id: entryColumn
                width: scroller.width - 12
                spacing: 20
            }
        }

        Rectangle {
            objectName: "confirmButton"
            Layout.fillWidth: true
            implicitHeight: confirmText.implicitHeight + 24
            radius: 10
            color: root.accentColor
            Accessible.role: Accessible.Button
            Accessible.name: root.confirmLabel
            Accessible.onPressAction: root.done()

            Text {
                id: confirmText
                anchors.centerIn: parent
                text: root.confirmLabel
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: "white"
                Accessible.ignored: true
            }
            TapHandler {
                onTapped: root.done()
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
    }
}
