pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavlen.Core

// One group of the settings form: a header with its symbol, the rows on a rounded card, and an
// optional footer below it.
ColumnLayout {
    id: root

    required property string title
    required property string symbol
    property string footer
    // The footer slides in and out when this changes.
    property bool footerShown: footer.length > 0
    default property alias rows: card.data

    spacing: 6

    RowLayout {
        spacing: 6
        Layout.leftMargin: 4

        SymbolIcon {
            name: root.symbol
            color: DesignTokens.secondaryText
            size: 13
        }
        Text {
            text: root.title
            textFormat: Text.PlainText
            color: DesignTokens.secondaryText
            font: DesignTokens.captionBoldFont
            Accessible.role: Accessible.Heading
            Accessible.name: root.title
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight + 2 * DesignTokens.spacingM
        radius: DesignTokens.radiusM
        color: "#ffffff"
        border.color: DesignTokens.quaternaryStroke
        clip: true

        ColumnLayout {
            id: card

            anchors.fill: parent
            anchors.margins: DesignTokens.spacingM
            spacing: DesignTokens.spacingM
        }
    }

    Text {
        objectName: "footer"
        visible: opacity > 0
        opacity: root.footerShown ? 1 : 0
        clip: true
        Layout.fillWidth: true
        Layout.preferredHeight: root.footerShown ? implicitHeight : 0
        Layout.leftMargin: 4
        text: root.footer
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: DesignTokens.secondaryText
        font: DesignTokens.smallCaptionFont
        Accessible.role: Accessible.StaticText
        Accessible.name: root.footer

        Behavior on opacity {
            NumberAnimation {
                duration: 250
                easing.type: Easing.InOutQuad
            }
        }
        Behavior on Layout.preferredHeight {
            NumberAnimation {
                duration: 250
                easing.type: Easing.InOutQuad
            }
        }
    }
}
