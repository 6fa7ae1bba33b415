import QtQuick
import QtTest
import Tavlen.Core
import Tavlen.Stats
import Tavlen.Onboarding
import Tavlen.Test

TestCase {
    id: testCase

    name: "HomeView"
    when: windowShown
    visible: true
    width: 659
    // Tall enough to show the whole dashboard without scrolling.
    height: 1400

    Component {
        id: homeComponent
        HomeView {
            anchors.fill: parent
        }
    }

    function findAll(item, predicate, found) {
        found = found || [];
        if (!item)
            return found;
        if (predicate(item))
            found.push(item);
        // `data` also holds the sheets, which are no items.
        const children = item.data || [];
        for (let i = 0; i < children.length; ++i)
            findAll(children[i], predicate, found);
        return found;
    }

    function byName(item, name) {
        return findAll(item, c => c.objectName === name)[0] || null;
    }

    // The visible pressable control named `label` (what a screen reader presses).
    function button(root, label) {
        return findAll(root, c => c.activeFocusOnTab !== undefined && c.Accessible.role === Accessible.Button
                       && c.Accessible.name === label && c.visible)[0] || null;
    }

    function press(root, label) {
        const control = button(root, label);
        verify(control, "no button " + label);
        mouseClick(control);
    }

    function makeHome(completed) {
        const state = OnboardingStates.make(completed);
        const home = createTemporaryObject(homeComponent, testCase, { onboarding: state });
        verify(home);
        return home;
    }

    function dashboardOf(home) {
        const loader = byName(home, "dashboardLoader");
        tryCompare(loader, "status", Loader.Ready);
        return loader.item;
    }

    function init() {
        AppState.selection = Model.NavDestination.home;
        AnalyticsProbe.clear();
    }

    function test_header_data() {
        return [
            { tag: "first-time user", completed: false, title: "Welcome to Tavlen", subtitle: "Be the best among your peers!" },
            { tag: "after onboarding", completed: true, title: "Your Productivity Hub", subtitle: "Track your progress and achievements" }
        ];
    }
    function test_header(data) {
        const home = makeHome(data.completed);
        compare(byName(home, "homeTitle").text, data.title);
        compare(byName(home, "homeSubtitle").text, data.subtitle);
        tryCompare(byName(home, "getStartedLoader"), "active", !data.completed);
        tryCompare(byName(home, "dashboardLoader"), "active", data.completed);
        const visits = AnalyticsProbe.events().filter(e => e.type === "Section Viewed");
        compare(visits.length, 1);
        compare(visits[0].properties.section_name, "Home");
        compare(visits[0].properties.onboarding_step, "home");
    }

    function test_completionSheetOnlyOnALiveChange() {
        const done = makeHome(true);
        wait(300);
        compare(done.showCompletion, false, "finished in an earlier run: no sheet");
        done.destroy();

        const home = makeHome(false);
        const state = home.onboarding;
        state.completeOnboarding();
        compare(home.showCompletion, true);
        compare(byName(home, "homeTitle").text, "Your Productivity Hub");
        // While the sheet is up, only the header shows.
        tryCompare(byName(home, "getStartedLoader"), "active", false);
        compare(byName(home, "dashboardLoader").active, false);

        // The sheet closes itself; then the dashboard fades in.
        const sheet = byName(home, "completionSheet");
        tryCompare(sheet, "opened", true);
        const completion = sheet.contentItemLoaded;
        compare(completion.objectName, "CompletionView");
        completion.done();
        tryCompare(home, "showCompletion", false);
        tryCompare(byName(home, "dashboardLoader"), "active", true);
        compare(byName(home, "getStartedLoader").active, false);
    }

    // The card ends onboarding only through the onboarding state, and the page answers it.
    function test_skippingFromTheCardOpensTheCompletionSheet() {
        const home = makeHome(false);
        const loader = byName(home, "getStartedLoader");
        tryCompare(loader, "status", Loader.Ready);
        press(loader.item, "Get Started");
        press(loader.item, "Skip for now");
        const confirm = byName(loader.item, "skipConfirm");
        tryCompare(confirm, "opened", true);
        press(confirm.contentItemLoaded, "Skip anyway");
        verify(home.onboarding.hasCompletedOnboarding);
        tryCompare(byName(home, "completionSheet"), "opened", true);
        tryCompare(loader, "active", false);
        compare(byName(home, "dashboardLoader").active, false);
    }

    function test_quickActionNavigates_data() {
        return [
            { tag: "Custom Prompts", page: Model.NavDestination.prompts },
            { tag: "Dictation Mode", page: Model.NavDestination.settings },
            { tag: "Shortcuts", page: Model.NavDestination.settings }
        ];
    }
    function test_quickActionNavigates(data) {
        const home = makeHome(true);
        const dashboard = dashboardOf(home);
        let eventsWhenPageChanged = null;
        const record = () => eventsWhenPageChanged = AnalyticsProbe.events();
        AppState.selectionChanged.connect(record);
        AnalyticsProbe.clear();
        press(dashboard, data.tag);
        AppState.selectionChanged.disconnect(record);
        compare(AppState.selection, data.page);
        verify(eventsWhenPageChanged !== null);
        compare(eventsWhenPageChanged.length, 1, "the click is reported before the page changes");
        compare(eventsWhenPageChanged[0].type, "Button Clicked");
        compare(eventsWhenPageChanged[0].properties.button_name, data.tag);
        compare(AnalyticsProbe.events().length, 1);
    }

    function test_quickActionSheetOpensAgain_data() {
        return [
            { tag: "Help", sheet: "helpSheet", view: "HelpView", flag: "showHelp", close: "Got it!" },
            { tag: "Privacy", sheet: "privacySheet", view: "PrivacyDetailsView", flag: "showPrivacy", close: "Close" },
            { tag: "What's New", sheet: "whatsNewSheet", view: "WhatsNewView", flag: "showWhatsNew", close: "Awesome!" }
        ];
    }
    function test_quickActionSheetOpensAgain(data) {
        const home = makeHome(true);
        const dashboard = dashboardOf(home);
        const card = byName(dashboard, "quickActions");
        const sheet = byName(card, data.sheet);
        for (let round = 0; round < 2; ++round) {
            AnalyticsProbe.clear();
            press(dashboard, data.tag);
            compare(card[data.flag], true);
            tryCompare(sheet, "opened", true);
            const view = sheet.contentItemLoaded;
            compare(view.objectName, data.view);
            compare(AppState.selection, Model.NavDestination.home, "no page change");
            compare(AnalyticsProbe.eventTypes(), ["Button Clicked"]);
            waitForRendering(view);
            press(view, data.close);
            tryCompare(card, data.flag, false);
            tryCompare(sheet, "visible", false);
            compare(sheet.contentItemLoaded, null);
            compare(AnalyticsProbe.eventTypes(), ["Button Clicked"], "the sheets send nothing");
        }
    }

    function test_bannerOpensTheExplainerAgain() {
        const home = makeHome(true);
        const dashboard = dashboardOf(home);
        const banner = byName(dashboard, "PrivacyBanner");
        const sheet = byName(banner, "bannerPrivacySheet");
        for (let round = 0; round < 2; ++round) {
            press(banner, "Privacy details");
            tryCompare(sheet, "opened", true);
            const view = sheet.contentItemLoaded;
            compare(view.objectName, "PrivacyDetailsView");
            waitForRendering(view);
            press(view, "Got it!");
            tryCompare(banner, "showPrivacyDetails", false);
        }
        compare(AnalyticsProbe.eventTypes().filter(t => t !== "Section Viewed"), []);
    }

    function test_badgesCardShowsTheSharedStatistics() {
        const home = makeHome(true);
        const dashboard = dashboardOf(home);
        const headings = findAll(dashboard, c => c.activeFocusOnTab !== undefined && c.Accessible.role === Accessible.Heading)
            .map(c => c.Accessible.name);
        verify(headings.indexOf("Achievement Progress (1/10)") >= 0, headings);
        verify(headings.indexOf("Today's Impact") >= 0, headings);
        verify(headings.indexOf("Day Streak") >= 0, headings);
        compare(byName(byName(dashboard, "nextGoalBadge"), "badgeProgressText").text, "0 / 100 words • 0%");
    }

    // At the page's width in the 900 by 640 window the drawn title keeps its count and the next
    // goal its whole name (the accessible names are whole either way).
    function test_badgeTextsAreDrawnWhole() {
        const home = makeHome(true);
        const dashboard = dashboardOf(home);
        const card = findAll(dashboard, c => c.hasOwnProperty("titleMinimumScale") && c.title.startsWith("Achievement"))[0];
        verify(card);
        const title = byName(card, "cardTitle");
        compare(title.text, "Achievement Progress (1/10)");
        tryVerify(() => title.width > 0 && !title.truncated, 1000, "title cut at " + title.width + " px");
        const next = byName(card, "nextGoalBadge");
        next.row = Object.assign({}, next.row, { name: "Productivity Master", description: "Enhance 5,000 words",
                                     icon: "⭐", progress: 0.24, progressText: "1200 / 5000 words • 24%" });
        const name = byName(next, "badgeName");
        compare(name.text, "Productivity Master");
        tryVerify(() => name.width > 0 && !name.truncated, 1000, "name cut at " + name.width + " px");
    }

    // Nothing on the page or in its sheets is read as markup.
    function test_noTextIsReadAsMarkup() {
        const home = makeHome(true);
        const dashboard = dashboardOf(home);
        // The symbols' own glyphs are no text.
        const inSymbol = c => c && (c.hasOwnProperty("resolvedName") || inSymbol(c.parent));
        const texts = findAll(home, c => c.hasOwnProperty("textFormat") && c.hasOwnProperty("text") && !inSymbol(c));
        const card = byName(dashboard, "quickActions");
        const banner = byName(dashboard, "PrivacyBanner");
        for (const flag of ["showHelp", "showPrivacy", "showWhatsNew"])
            card[flag] = true;
        banner.showPrivacyDetails = true;
        home.showCompletion = true;
        for (const name of ["helpSheet", "privacySheet", "whatsNewSheet", "bannerPrivacySheet", "completionSheet"]) {
            const sheet = byName(home, name);
            tryCompare(sheet, "opened", true);
            findAll(sheet.contentItemLoaded, c => c.hasOwnProperty("textFormat") && c.hasOwnProperty("text")
                    && !inSymbol(c), texts);
        }
        verify(texts.length > 40);
        for (const text of texts)
            compare(text.textFormat, Text.PlainText, text.text + " in " + text.parent);
    }
}
