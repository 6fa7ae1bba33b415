import QtQuick
import QtTest
import Tavlen.Core
import Tavlen.Account
import Tavlen.Test

TestCase {
    id: testCase

    name: "LoginView"
    when: windowShown
    visible: true
    width: 900
    height: 640

    Component {
        id: loginComponent
        LoginView {
            width: testCase.width
            height: testCase.height
        }
    }

    function findNamed(item, name) {
        if (item.objectName === name)
            return item;
        for (let i = 0; i < item.children.length; ++i) {
            const found = findNamed(item.children[i], name);
            if (found)
                return found;
        }
        return null;
    }

    function init() {
        AccountDriver.reset();
        AuthViewModel.shouldShowSignIn = true;
        AnalyticsProbe.clear();
    }

    function test_shownSendsTheSectionView() {
        createTemporaryObject(loginComponent, testCase);
        compare(AnalyticsProbe.events(), [{ "type": "Section Viewed", "properties":
            { "client": "mac_app", "onboarding_step": "login", "section_name": "Login" } }]);
    }

    function test_googleSendsBothClicksInOrderAndDisablesTheRow() {
        const view = createTemporaryObject(loginComponent, testCase);
        AnalyticsProbe.clear();
        const row = findNamed(view, "googleRow");
        mouseClick(row);
        const events = AnalyticsProbe.events();
        compare(events.length, 2);
        compare(events[0].properties, { "client": "mac_app", "button_name": "Continue with Google" });
        compare(events[1].properties, { "client": "mac_app", "button_name": "Login Continue with Google",
                                        "onboarding_step": "login", "onboarding_variant": "google" });
        verify(AccountDriver.isGoogleSignInPending());
        verify(AuthViewModel.isLoading);
        verify(!row.enabled);
        // A second press does nothing while it runs.
        mouseClick(row);
        compare(AnalyticsProbe.events().length, 2);
        // "Continue as Guest" stays enabled.
        verify(findNamed(view, "guestButton").enabled);

        AccountDriver.succeedGoogleSignIn("ada@example.com");
        tryVerify(() => !AuthViewModel.isLoading);
        compare(AuthViewModel.user.email, "ada@example.com");
        verify(row.enabled);
    }

    function test_cancelledSignInShowsTheBanner() {
        const view = createTemporaryObject(loginComponent, testCase);
        const banner = findNamed(view, "errorBanner");
        verify(!banner.visible);
        mouseClick(findNamed(view, "googleRow"));
        AnalyticsProbe.clear();
        AccountDriver.cancelGoogleSignIn();
        tryVerify(() => banner.visible);
        compare(findNamed(view, "errorText").text, "Authentication failed: The user canceled the sign-in flow.");
        compare(findNamed(view, "errorText").textFormat, Text.PlainText);
        compare(AnalyticsProbe.events(), [{ "type": "Auth Error", "properties":
            { "client": "mac_app", "error_kind": "unknown_error" } }]);
        verify(findNamed(view, "googleRow").enabled);
        verify(AuthViewModel.shouldShowSignIn);
    }

    function test_guestSendsItsClickAndHidesTheScreen() {
        const view = createTemporaryObject(loginComponent, testCase);
        AnalyticsProbe.clear();
        mouseClick(findNamed(view, "guestButton"));
        compare(AnalyticsProbe.events(), [{ "type": "Button Clicked", "properties":
            { "client": "mac_app", "button_name": "Login Continue as Guest",
              "onboarding_step": "login", "onboarding_variant": "guest" } }]);
        verify(!AuthViewModel.shouldShowSignIn);
    }

    // The fixed window is 900 by 640: everything fits without scrolling.
    function test_fitsTheWindow() {
        const view = createTemporaryObject(loginComponent, testCase);
        const card = findNamed(view, "loginCard");
        const guest = findNamed(view, "guestButton");
        verify(card.width <= 440);
        const bottom = guest.mapToItem(view, 0, guest.height).y;
        verify(bottom <= 640, "guest button ends at " + bottom);
        verify(card.mapToItem(view, 0, 0).y >= 20);
    }
}
