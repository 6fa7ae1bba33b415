import QtQuick
import QtQuick.Controls
import QtTest
import Tavlen.Core
import Tavlen.Account
import Tavlen.Test

TestCase {
    id: testCase

    name: "UserProfileView"
    when: windowShown
    visible: true
    width: 260
    height: 400

    Component {
        id: panelComponent
        UserProfileView {
            width: 240
        }
    }

    function findNamed(item, name) {
        if (item.objectName === name)
            return item;
        const children = item.children !== undefined ? item.children : [];
        for (let i = 0; i < children.length; ++i) {
            const found = findNamed(children[i], name);
            if (found)
                return found;
        }
        return null;
    }

    function init() {
        AccountDriver.reset();
        AnalyticsProbe.clear();
    }

    function test_cards_data() {
        return [
            { tag: "no user", uid: "", anonymous: false, email: "", name: "", guest: true },
            { tag: "guest", uid: "g1", anonymous: true, email: "", name: "", guest: true },
            { tag: "name and address", uid: "u1", anonymous: false, email: "ada@example.com", name: "Ada",
              guest: false, shownName: "Ada", shownEmail: "ada@example.com" },
            { tag: "no name shows the address twice", uid: "u2", anonymous: false, email: "ada@example.com",
              name: "", guest: false, shownName: "ada@example.com", shownEmail: "ada@example.com" },
            { tag: "neither", uid: "u3", anonymous: false, email: "", name: "", guest: false,
              shownName: "Account", shownEmail: "" },
            { tag: "markup stays text", uid: "u4", anonymous: false, email: "", name: "<b>Ada</b>", guest: false,
              shownName: "<b>Ada</b>", shownEmail: "" },
        ];
    }
    function test_cards(data) {
        AccountDriver.setUser(data.uid, data.anonymous, data.email, data.name, true);
        const panel = createTemporaryObject(panelComponent, testCase);
        compare(findNamed(panel, "guestCard").visible, data.guest);
        compare(findNamed(panel, "signedInCard").visible, !data.guest);
        if (!data.guest) {
            compare(findNamed(panel, "userName").text, data.shownName);
            compare(findNamed(panel, "userName").textFormat, Text.PlainText);
            compare(findNamed(panel, "userEmail").visible, data.shownEmail.length > 0);
            compare(findNamed(panel, "userEmail").text, data.shownEmail);
        }
    }

    function test_followsTheUser() {
        const panel = createTemporaryObject(panelComponent, testCase);
        verify(findNamed(panel, "guestCard").visible);
        AccountDriver.setUser("u1", false, "ada@example.com", "Ada", true);
        verify(findNamed(panel, "signedInCard").visible);
        verify(!findNamed(panel, "guestCard").visible);
    }

    function test_signInRaisesTheSignInScreen() {
        const panel = createTemporaryObject(panelComponent, testCase);
        mouseClick(findNamed(panel, "signInButton"));
        compare(AnalyticsProbe.events(), [{ "type": "Button Clicked", "properties":
            { "client": "mac_app", "button_name": "Profile Sign In" } }]);
        verify(AuthViewModel.shouldShowSignIn);
    }

    function test_signOutConfirmation_data() {
        return [
            { tag: "cancel", button: "cancelSignOut", event: "Profile Sign Out Cancel", signedOut: false, refused: false },
            { tag: "escape", button: "", event: "Profile Sign Out Cancel", signedOut: false, refused: false },
            { tag: "confirm", button: "confirmSignOut", event: "Profile Sign Out Confirm", signedOut: true, refused: false },
            { tag: "confirm refused", button: "confirmSignOut", event: "Profile Sign Out Confirm", signedOut: false,
              refused: true },
        ];
    }
    function test_signOutConfirmation(data) {
        AccountDriver.setUser("u1", false, "ada@example.com", "Ada", true);
        AccountDriver.setSignOutRefused(data.refused);
        const panel = createTemporaryObject(panelComponent, testCase);
        const messageBefore = AuthViewModel.errorMessage;
        mouseClick(findNamed(panel, "signOutButton"));
        verify(panel.showSignOutAlert);
        let alert = null;
        for (let i = 0; i < panel.resources.length; ++i) {
            if (panel.resources[i].objectName === "signOutAlert")
                alert = panel.resources[i];
        }
        verify(alert);
        tryVerify(() => alert.opened);
        if (data.button === "") {
            keyClick(Qt.Key_Escape);
        } else {
            const button = findNamed(alert.contentItemLoaded, data.button);
            verify(button);
            mouseClick(button);
        }
        tryVerify(() => !panel.showSignOutAlert);
        const names = AnalyticsProbe.events().map(e => e.properties.button_name).filter(name => name !== undefined);
        const expected = ["Profile Sign Out", data.event];
        compare(names.slice(0, 3), expected);
        compare(AuthViewModel.hasUser, !data.signedOut);
        compare(AuthViewModel.shouldShowSignIn, data.signedOut);
        verify(findNamed(panel, "signedInCard").visible === !data.signedOut);
        if (data.refused)
            compare(AuthViewModel.errorMessage, "Failed to sign out. Please try again.");
        else if (data.signedOut)
            compare(AuthViewModel.errorMessage, "");
        else
            compare(AuthViewModel.errorMessage, messageBefore);
    }

    function test_unverifiedAddress() {
        AccountDriver.setUser("u1", false, "ada@example.com", "Ada", false);
        const panel = createTemporaryObject(panelComponent, testCase);
        const row = findNamed(panel, "unverifiedRow");
        verify(row.visible);
        // Shown unverified: the profile is read again.
        verify(AccountDriver.reloads() >= 1);
        mouseClick(findNamed(panel, "verifyButton"));
        compare(AnalyticsProbe.events()[0].properties.button_name, "Profile Verify Email");
        tryVerify(() => AccountDriver.verificationMails() === 1);
        verify(row.visible);

        // Verified in the mail meanwhile: the next read clears the row.
        AccountDriver.setVerifiedOnReload(true);
        AuthViewModel.reloadUser();
        tryVerify(() => !row.visible);
    }
}
