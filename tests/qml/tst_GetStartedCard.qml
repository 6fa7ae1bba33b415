import QtQuick
import QtTest
import Tavlen.Core
import Tavlen.Stats
import Tavlen.Onboarding
import Tavlen.Test

TestCase {
    id: testCase

    name: "GetStartedCard"
    when: windowShown
    visible: true
    width: 700
    height: 1400

    Component {
        id: cardComponent
        GetStartedCard {
            width: 640
        }
    }
    Component {
        id: homeComponent
        HomeView {
            anchors.fill: parent
        }
    }
    Component {
        id: smallHomeComponent
        HomeView {
            width: 700
            height: 500
        }
    }
    Component {
        id: resultsComponent
        ContextResultsSheet {}
    }

    readonly property var contextOrder: ["email", "slack", "whatsapp", "linkedin_post", "tweet", "note", "task"]

    function findAll(item, predicate, found) {
        found = found || [];
        if (!item)
            return found;
        if (predicate(item))
            found.push(item);
        const children = item.data || [];
        for (let i = 0; i < children.length; ++i)
            findAll(children[i], predicate, found);
        return found;
    }
    function byName(item, name) {
        return findAll(item, c => c.objectName === name)[0] || null;
    }
    function button(root, label) {
        return findAll(root, c => c.activeFocusOnTab !== undefined && c.Accessible.role === Accessible.Button
                       && c.Accessible.name === label && c.visible)[0] || null;
    }
    function press(root, label) {
        const control = button(root, label);
        verify(control, "no button " + label);
        mouseClick(control);
    }

    function makeCard() {
        const state = OnboardingStates.make(false);
        const card = createTemporaryObject(cardComponent, testCase, { onboarding: state });
        verify(card);
        press(card, "Get Started");
        verify(card.isExpanded);
        tryVerify(() => card.demoBox !== null);
        return card;
    }

    function resultCards(sheet) {
        const list = byName(sheet.contentItemLoaded, "resultCards");
        verify(list);
        const found = [];
        for (let i = 0; i < list.count; ++i)
            found.push(list.model[i].key);
        return found;
    }

    function init() {
        FakePreview.reset();
        SettingsManager.isOfflineModeEnabled = false;
    }
    function cleanup() {
        SettingsManager.isOfflineModeEnabled = false;
    }

    function test_getStartedOnlyExpands() {
        const state = OnboardingStates.make(false);
        const card = createTemporaryObject(cardComponent, testCase, { onboarding: state });
        verify(!card.isExpanded);
        verify(!button(card, "Skip for now"));
        press(card, "Get Started");
        verify(card.isExpanded);
        verify(!button(card, "Get Started"));
        verify(state.isFirstTimeUser);
        verify(!state.isLoadingResults);
        compare(FakePreview.count(), 0);
    }

    // Whatever the backend does, the demonstration ends with results; failure shows the seven
    // fallback texts of the view that asked.
    function test_failureShowsTheFallbackSet_data() {
        return [
            { tag: "example", example: true, slack: "Hey team! Can we sync tomorrow? Let me know what time works for everyone." },
            { tag: "dictation", example: false, slack: "Hey team! Wanna sync tomorrow? Let me know if you're free!" }
        ];
    }
    function test_failureShowsTheFallbackSet(data) {
        FakePreview.fail = true;
        const card = makeCard();
        if (data.example) {
            press(card, "Preview an example");
        } else {
            card.demoBox.demo.displayText = "my own words";
            card.demoBox.demo.generateResults();
        }
        compare(card.onboarding.isLoadingResults, true);
        tryCompare(card.onboarding, "isLoadingResults", false);
        compare(FakePreview.count(), 1);
        const sheet = byName(card, "resultsSheet");
        tryCompare(sheet, "opened", true);
        compare(resultCards(sheet), contextOrder);
        compare(card.onboarding.contextResults["slack"], data.slack);
    }

    function test_offlineSendsNothing_data() {
        return [
            { tag: "example", example: true, task: "Schedule team meeting for tomorrow - confirm availability" },
            { tag: "dictation", example: false, task: "Schedule meeting for tomorrow - confirm availability and send invites" }
        ];
    }
    function test_offlineSendsNothing(data) {
        SettingsManager.isOfflineModeEnabled = true;
        FakePreview.results = { "email": "from the backend" };
        const card = makeCard();
        if (data.example) {
            press(card, "Preview an example");
        } else {
            card.demoBox.demo.displayText = "secret words";
            card.demoBox.demo.generateResults();
        }
        tryCompare(card.onboarding, "isLoadingResults", false);
        wait(100);
        compare(FakePreview.count(), 0);
        compare(Object.keys(card.onboarding.contextResults).length, 7);
        compare(card.onboarding.contextResults["task"], data.task);
    }

    function test_sheetOpensOnceHalfASecondAfterResults() {
        FakePreview.results = { "slack": "first", "task": "a task" };
        FakePreview.delayMs = 10;
        const card = makeCard();
        const sheet = byName(card, "resultsSheet");
        let openings = 0;
        sheet.aboutToShow.connect(() => ++openings);
        press(card, "Preview an example");
        press(card, "Preview an example");
        compare(FakePreview.count(), 2);
        tryCompare(card.onboarding, "isLoadingResults", false);
        const arrived = Date.now();
        wait(250);
        // Only meaningful when this machine kept up with the wait.
        if (Date.now() - arrived < 400)
            compare(card.showResultsSheet, false, "not before half a second");
        tryCompare(sheet, "opened", true, 1000);
        compare(resultCards(sheet), ["slack", "task"]);
        // New results while the sheet is open do not open it again.
        FakePreview.results = { "email": "second" };
        card.previewExample();
        tryCompare(card.onboarding, "isLoadingResults", false);
        wait(700);
        compare(openings, 1);
        compare(resultCards(sheet), ["email"]);

        // "Try Another" empties and closes; the next results open it again.
        press(sheet.contentItemLoaded, "Try Another");
        tryCompare(sheet, "opened", false);
        compare(card.showResultsSheet, false);
        compare(Object.keys(card.onboarding.contextResults).length, 0);
        verify(card.onboarding.isFirstTimeUser);
        verify(card.isExpanded);
        card.previewExample();
        tryCompare(sheet, "opened", true, 2000);
        compare(openings, 2);
    }

    function test_continue_data() {
        return [
            { tag: "without onContinue", custom: false },
            { tag: "with onContinue", custom: true }
        ];
    }
    function test_continue(data) {
        const state = OnboardingStates.make(false);
        state.setContextResults({ "note": "a note" }, state.beginLoadingResults());
        let ran = 0;
        const sheet = createTemporaryObject(resultsComponent, testCase, { onboarding: state });
        if (data.custom)
            sheet.onContinue = () => ++ran;
        const closing = signalSpy.createObject(testCase, { target: sheet, signalName: "closeRequested" });
        press(sheet, "Continue");
        compare(ran, data.custom ? 1 : 0);
        compare(closing.count, data.custom ? 0 : 1);
        compare(state.hasCompletedOnboarding, !data.custom);
        closing.destroy();
    }
    Component {
        id: signalSpy
        SignalSpy {}
    }

    function test_skipConfirmation() {
        const card = makeCard();
        press(card, "Skip for now");
        const confirm = byName(card, "skipConfirm");
        tryCompare(confirm, "opened", true);
        press(confirm.contentItemLoaded, "Continue setup");
        tryCompare(confirm, "opened", false);
        compare(card.showSkipConfirm, false);
        verify(card.onboarding.isFirstTimeUser);
        press(card, "Skip for now");
        tryCompare(confirm, "opened", true);
        press(confirm.contentItemLoaded, "Skip anyway");
        verify(card.onboarding.hasCompletedOnboarding);
    }

    function test_noShortcutFallbackText() {
        TestPermissions.setShortcut(-1, 0);
        try {
            const card = makeCard();
            compare(byName(card, "worksInAnyAppText").text,
                    "Click anywhere you want to type, press Hold Alt, press /, and speak. Tavlen works in Mail, Slack, Notes, WhatsApp, Notion, Google Docs, and every other app.");
            compare(byName(card, "tryItChip").shortcut, "Hold Alt, press /");
            compare(byName(card.demoBox, "shortcutHintChip").shortcut, "Hold Alt, press /");
        } finally {
            TestPermissions.resetShortcut();
        }
    }

    // A stray press beside the results must not lose them; closed with Escape, the card offers
    // them again, so "Continue" stays within reach.
    function test_resultsSheetKeepsItsResults() {
        FakePreview.results = { "slack": "Hey team", "task": "A task" };
        const card = makeCard();
        const sheet = byName(card, "resultsSheet");
        press(card, "Preview an example");
        tryCompare(sheet, "opened", true, 2000);

        mouseClick(testCase, 5, 5);
        wait(300);
        verify(sheet.opened, "a press outside closed the results");
        compare(card.showResultsSheet, true);
        verify(!button(card, "Show results"));

        keyClick(Qt.Key_Escape);
        tryCompare(sheet, "visible", false);
        compare(card.showResultsSheet, false);
        compare(Object.keys(card.onboarding.contextResults).length, 2);
        tryVerify(() => button(card, "Show results") !== null, 1000, "no way back to the results");
        press(card, "Show results");
        tryCompare(sheet, "opened", true);
        // The sheet's cards are made after it opens.
        tryVerify(() => resultCards(sheet).join() === "slack,task", 2000, "cards: " + resultCards(sheet).join());
        verify(!button(card, "Show results"));
        press(sheet.contentItemLoaded, "Continue");
        verify(card.onboarding.hasCompletedOnboarding);
    }

    // The copy button puts exactly the card's text on the clipboard as plain text, replacing
    // whatever was there.
    function test_copyButtonReplacesTheClipboard() {
        const state = OnboardingStates.make(false);
        const text = "Subject: <b>Hi</b>\n\nLine two  ";
        state.setContextResults({ "email": text, "task": "other" }, state.beginLoadingResults());
        const sheet = createTemporaryObject(resultsComponent, testCase, { onboarding: state });
        ClipboardProbe.setRich("<i>old</i>", "old");
        const email = byName(sheet, "resultCard_email");
        tryVerify(() => email && email.opacity === 1);
        mouseClick(byName(email, "copyButton"));
        compare(ClipboardProbe.text(), text);
        compare(ClipboardProbe.formats(), ["text/plain"]);
    }

    // The expanded card is taller than the window: the page scrolls the loading notice into view.
    function test_loadingNoticeScrollsIntoView() {
        FakePreview.delayMs = 3000;
        const state = OnboardingStates.make(false);
        const home = createTemporaryObject(smallHomeComponent, testCase, { onboarding: state });
        const loader = byName(home, "getStartedLoader");
        tryCompare(loader, "status", Loader.Ready);
        const card = loader.item;
        press(card, "Get Started");
        tryVerify(() => card.loadingNotice !== null);
        const scroller = findAll(home, c => c instanceof Flickable)[0];
        tryVerify(() => scroller.contentHeight > scroller.height, 2000,
                  "the expanded card fits: " + scroller.contentHeight + " " + scroller.height + " " + scroller);
        compare(scroller.contentY, 0);
        card.previewExample();
        tryVerify(() => {
            const notice = card.loadingNotice;
            const top = notice.mapToItem(scroller, 0, 0).y;
            return notice.visible && scroller.contentY > 0 && top >= 0 && top + notice.height <= scroller.height;
        }, 2000, "the loading notice is not in view");
        const notice = card.loadingNotice;
        verify(notice.mapToItem(card, 0, 0).y > card.demoBox.mapToItem(card, 0, 0).y, "the notice lies below the box");
    }

    function test_wordCountAndStatus_data() {
        return [
            { tag: "empty", text: "", label: "TEST DICTATION:", count: "", note: false },
            { tag: "four words", text: "one two three four", label: "YOUR MESSAGE:", count: "4 words", note: true },
            { tag: "five words", text: "one two three four five", label: "YOUR MESSAGE:", count: "5 words", note: false },
            { tag: "one word", text: "one", label: "YOUR MESSAGE:", count: "1 word", note: true }
        ];
    }
    function test_wordCountAndStatus(data) {
        const card = makeCard();
        const box = card.demoBox;
        box.demo.displayText = data.text;
        compare(byName(box, "statusLabel").text, data.label);
        compare(byName(box, "shortcutHint").visible, data.text.length === 0);
        if (data.count.length > 0) {
            compare(byName(box, "wordCountText").text, data.count);
            tryCompare(byName(box, "wordCountNote"), "visible", data.note);
        }
        // Typing alone never sends anything.
        wait(700);
        compare(FakePreview.count(), 0);
    }

    function test_boxTakesTheFocus() {
        const card = makeCard();
        tryCompare(card.demoBox, "isInputFocused", true, 1000);
    }
}
