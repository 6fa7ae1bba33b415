pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// A modal sheet inside the window's fixed content. The opener binds `presented` to its own flag
// and resets that flag in `onDismissed`, which runs however the sheet closes (its own dismiss,
// Escape, a press outside where allowed). The content is made anew at each showing and destroyed when the sheet
// closes, so a sheet never shows the state of an earlier showing:
//
//     Sheet {
//         id: helpSheet
//         title: "Help"
//         presented: root.showHelp
//         onDismissed: root.showHelp = false
//         HelpView { onDone: helpSheet.dismiss() }
//     }
Popup {
    id: root

    // Bound by the opener to its flag.
    property bool presented: false
    // What screen readers call the sheet.
    property string title
    // The sheet's content, made while the sheet is open.
    default property Component content
    // The content made for the current showing; null while closed.
    readonly property Item contentItemLoaded: container.item
    // Escape and a press outside close the sheet unless this is false.
    property bool dismissible: true
    // False for sheets that hold typed text or results: as with a desktop dialog, a stray click
    // beside them must not throw that away. Escape still closes them.
    property bool closesOnPressOutside: true

    // The sheet closed; the opener resets its flag here.
    signal dismissed

    function dismiss() {
        root.close();
    }

    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    // Never larger than the window's content, whatever the content asks for.
    width: parent ? Math.min(implicitWidth, parent.width - 2 * DesignTokens.spacingXXL) : implicitWidth
    height: parent ? Math.min(implicitHeight, parent.height - 2 * DesignTokens.spacingXXL) : implicitHeight
    padding: 0
    modal: true
    focus: true
    closePolicy: !root.dismissible ? Popup.NoAutoClose
                                   : root.closesOnPressOutside ? Popup.CloseOnEscape | Popup.CloseOnPressOutside
                                                               : Popup.CloseOnEscape

    background: Rectangle {
        radius: DesignTokens.radiusL
        color: "#ffffff"
        border.color: DesignTokens.quaternaryStroke
    }

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.25)
    }

    // Made with createObject, not a Loader: Qt 6.4's Loader gives the content a context of its
    // own, which a component from a file with `pragma ComponentBehavior: Bound` refuses.
    contentItem: Item {
        id: container

        property Item item: null

        implicitWidth: item ? item.implicitWidth : 0
        implicitHeight: item ? item.implicitHeight : 0
        clip: true
        // A Popup is not an Item: screen readers find the dialog on its content.
        Accessible.role: Accessible.Dialog
        Accessible.name: root.title

        function make() {
            if (!item && root.content) {
                item = root.content.createObject(container, { width: Qt.binding(() => container.width),
                                                              height: Qt.binding(() => container.height) });
            }
        }
        function release() {
            if (item) {
                item.destroy();
                item = null;
            }
        }
    }

    onAboutToShow: container.make()
    onClosed: {
        container.release();
        root.dismissed();
    }
    onPresentedChanged: root.presented ? root.open() : root.close()
    Component.onCompleted: {
        if (root.presented) {
            root.open();
        }
    }
}
