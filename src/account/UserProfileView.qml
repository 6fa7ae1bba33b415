// Not Bound: the Sheet's loader makes the confirmation in its own context.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavlen.Core
import Tavlen.Account

// The account panel below the sidebar's pages: who is signed in, sign-out behind a
// confirmation, an unverified address, or the way to the sign-in screen for a guest.
ColumnLayout {
    id: root

    objectName: "UserProfileView"

    property bool showSignOutAlert: false

    readonly property var user: AuthViewModel.user
    readonly property bool signedIn: AuthViewModel.hasUser && !root.user.isAnonymous
    readonly property string name: root.user.displayName ? root.user.displayName
                                                         : (root.user.email ? root.user.email : "Account")
    readonly property bool showsUnverified: root.signedIn && !root.user.isEmailVerified
    readonly property bool windowActive: Window.active

    function askToSignOut() {
        AnalyticsManager.trackButtonClick("Profile Sign Out");
        root.showSignOutAlert = true;
    }
    function verifyEmail() {
        AnalyticsManager.trackButtonClick("Profile Verify Email");
        AuthViewModel.sendEmailVerification();
    }
    function signIn() {
        AnalyticsManager.trackButtonClick("Profile Sign In");
        AuthViewModel.shouldShowSignIn = true;
    }

    spacing: 12

    // The address may have been verified in the mail meanwhile: read the profile again.
    onShowsUnverifiedChanged: if (root.showsUnverified) AuthViewModel.reloadUser()
    onWindowActiveChanged: if (root.windowActive && root.showsUnverified) AuthViewModel.reloadUser()
    Component.onCompleted: if (root.showsUnverified) AuthViewModel.reloadUser()

    // Signed-in card
    ColumnLayout {
        objectName: "signedInCard"
        visible: root.signedIn
        Layout.fillWidth: true
        spacing: 8

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: userRow.implicitHeight + 2 * DesignTokens.spacingS
            radius: 8
            color: "#FFFFFF" // the control background

            RowLayout {
                id: userRow
                anchors.fill: parent
                anchors.margins: DesignTokens.spacingS
                spacing: 8

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "userName"
                        Layout.fillWidth: true
                        text: root.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: DesignTokens.headlineFont
                        color: DesignTokens.primaryText
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "userEmail"
                        visible: !!root.user.email
                        Layout.fillWidth: true
                        text: root.user.email ? root.user.email : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: DesignTokens.captionFont
                        color: DesignTokens.secondaryText
                    }
                }

                Button {
                    id: signOutButton
                    objectName: "signOutButton"
                    flat: true
                    padding: 4
                    background: null
                    contentItem: SymbolIcon {
                        name: "rectangle.portrait.and.arrow.right"
                        size: 20
                        color: DesignTokens.primaryText
                    }
                    Accessible.name: "Sign Out"
                    ToolTip.visible: hovered
                    ToolTip.text: "Sign Out"
                    // Qt 6.4 Controls buttons do not act on the AT-SPI press by themselves.
                    Accessible.onPressAction: root.askToSignOut()
                    onClicked: root.askToSignOut()
                }
            }
        }

        RowLayout {
            objectName: "unverifiedRow"
            visible: root.showsUnverified
            Layout.fillWidth: true
            Layout.leftMargin: DesignTokens.spacingS
            Layout.rightMargin: DesignTokens.spacingS
            spacing: 8
            SymbolIcon {
                name: "exclamationmark.triangle"
                size: 12
                color: DesignTokens.systemOrange
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: "Email not verified"
                font: DesignTokens.captionFont
                color: DesignTokens.systemOrange
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "verifyButton"
                text: "Verify"
                font: DesignTokens.captionFont
                palette.buttonText: DesignTokens.systemBlue
                Accessible.onPressAction: root.verifyEmail()
                onClicked: root.verifyEmail()
            }
        }
    }

    // Guest card: no user, or a guest
    Rectangle {
        objectName: "guestCard"
        visible: !root.signedIn
        Layout.fillWidth: true
        implicitHeight: guestRow.implicitHeight + 2 * DesignTokens.spacingS
        radius: 8
        color: "#FFFFFF" // the control background

        RowLayout {
            id: guestRow
            anchors.fill: parent
            anchors.margins: DesignTokens.spacingS
            spacing: 8
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
                text: "Guest User"
                font: DesignTokens.headlineFont
                color: DesignTokens.primaryText
            }
            Button {
                id: signInButton
                objectName: "signInButton"
                text: "Sign In"
                font.pixelSize: 11
                leftPadding: 10
                rightPadding: 10
                topPadding: 4
                bottomPadding: 4
                background: Rectangle {
                    radius: 5
                    color: signInButton.down ? Qt.darker(DesignTokens.systemBlue, 1.15) : DesignTokens.systemBlue
                }
                contentItem: Text {
                    text: signInButton.text
                    font: signInButton.font
                    color: "#FFFFFF"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                Accessible.onPressAction: root.signIn()
                onClicked: root.signIn()
            }
        }
    }

    // Sign-out confirmation
    Sheet {
        id: signOutAlert
        objectName: "signOutAlert"
        title: "Sign Out"
        presented: root.showSignOutAlert
        // Escape and a press outside answer Cancel, as an alert's Cancel button would.
        property bool confirmed: false
        onDismissed: {
            if (!confirmed)
                AnalyticsManager.trackButtonClick("Profile Sign Out Cancel");
            confirmed = false;
            root.showSignOutAlert = false;
        }

        ColumnLayout {
            spacing: 12
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.topMargin: 20
                text: "Sign Out"
                font: DesignTokens.headlineFont
                color: DesignTokens.primaryText
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                text: "Are you sure you want to sign out?"
                font.pixelSize: 13
                color: DesignTokens.primaryText
            }
            RowLayout {
                Layout.margins: 20
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Button {
                    objectName: "cancelSignOut"
                    text: "Cancel"
                    function cancel() {
                        signOutAlert.dismiss();
                    }
                    Accessible.onPressAction: cancel()
                    onClicked: cancel()
                }
                Button {
                    objectName: "confirmSignOut"
                    text: "Sign Out"
                    palette.buttonText: DesignTokens.systemRed
                    function confirm() {
                        AnalyticsManager.trackButtonClick("Profile Sign Out Confirm");
                        signOutAlert.confirmed = true;
                        signOutAlert.dismiss();
                        AuthViewModel.signOut();
                    }
                    Accessible.onPressAction: confirm()
                    onClicked: confirm()
                }
            }
        }
    }
}
