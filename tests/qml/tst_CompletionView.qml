import QtQuick
import QtTest
import Tavlen.Core
import Tavlen.Onboarding
import Tavlen.Test

TestCase {
    id: testCase

    name: "CompletionView"
    when: windowShown
    visible: true
    width: 900
    height: 640

    Component {
        id: completionComponent
        CompletionView {}
    }
    Component {
        id: spyComponent
        SignalSpy {
            signalName: "done"
        }
    }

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
    function rowValue(view, row) {
        return byName(byName(view, row), "value").text;
    }

    function make(properties) {
        const view = createTemporaryObject(completionComponent, testCase, properties);
        verify(view);
        return view;
    }

    property int savedMode: 0
    function initTestCase() {
        savedMode = SettingsManager.recordingMode;
    }
    function cleanup() {
        SettingsManager.recordingMode = savedMode;
    }

    function test_modeRow_data() {
        return [
            { tag: "holdToSpeak", mode: Model.RecordingMode.holdToSpeak, text: "Hold to Speak" },
            { tag: "pressOnceWithTimeout", mode: Model.RecordingMode.pressOnceWithTimeout, text: "Press Once + Auto Stop" },
            { tag: "manualStop", mode: Model.RecordingMode.manualStop, text: "Manual Stop" }
        ];
    }
    function test_modeRow(data) {
        SettingsManager.recordingMode = data.mode;
        const view = make({ onboarding: OnboardingStates.make(false) });
        compare(rowValue(view, "modeRow"), data.text);
    }

    function test_summaryAfterSkipping_data() {
        return [
            { tag: "the default shortcut", clear: false, shortcut: "Super + F5" },
            { tag: "no shortcut: the fallback", clear: true, shortcut: "Hold Alt, press /" }
        ];
    }
    function test_summaryAfterSkipping(data) {
        if (data.clear)
            TestPermissions.setShortcut(-1, 0);
        try {
            const state = OnboardingStates.make(false);
            state.skipOnboarding();
            const view = make({ onboarding: state });
            compare(rowValue(view, "toneRow"), "Auto");
            compare(byName(view, "toneRow").rowColor, DesignTokens.systemPurple);
            compare(rowValue(view, "shortcutRow"), data.shortcut);
            compare(byName(byName(view, "tip0"), "tipText").text, "Press " + data.shortcut + " anywhere to start dictating");
        } finally {
            TestPermissions.resetShortcut();
        }
    }

    // In the sheet as the home page shows it (900 by 640), scrolled to the end, the countdown
    // line is in view: the sheet closes itself, and the user must be able to see that coming.
    function test_countdownLineCanBeScrolledIntoView() {
        const sheet = createTemporaryObject(sheetComponent, testCase);
        tryCompare(sheet, "opened", true);
        const view = sheet.contentItemLoaded;
        tryCompare(byName(view, "completionContent"), "opacity", 1, 2000);
        const flick = findAll(view, c => c instanceof Flickable)[0];
        verify(flick);
        flick.contentY = Math.max(0, flick.contentHeight - flick.height);
        const line = byName(view, "countdownText");
        const top = line.mapToItem(flick, 0, 0).y;
        verify(top >= 0 && top + line.height <= flick.height,
               "the countdown line lies at " + top + ".." + (top + line.height) + " in a " + flick.height + " px view");
    }
    Component {
        id: sheetComponent
        Sheet {
            title: "All Set!"
            presented: true
            CompletionView {
                onboarding: OnboardingStates.make(false)
            }
        }
    }

    function test_contentFollowsTheCheckmark() {
        const view = make({ onboarding: OnboardingStates.make(false) });
        verify(view.showCheckmark);
        compare(byName(view, "completionContent").visible, false);
        tryCompare(byName(view, "completionContent"), "visible", true, 1000);
    }

    // Without a click the sheet closes itself after fifteen steps, counting down from 15.
    function test_countdownClosesOnce() {
        const view = make({ onboarding: OnboardingStates.make(false), tickInterval: 100 });
        const spy = spyComponent.createObject(testCase, { target: view });
        compare(byName(view, "countdownText").text, "Auto-starting in 15 seconds");
        tryVerify(() => view.countdown < 15, 1000);
        verify(view.countdown > 0);
        compare(spy.count, 0);
        tryCompare(spy, "count", 1, 5000);
        compare(view.countdown, 0);
        compare(byName(view, "countdownText").text, "Starting...");
        wait(200);
        compare(spy.count, 1);
        spy.destroy();
    }

    // After an early close, the countdown ends without closing anything again.
    function test_nothingAfterAnEarlyClose() {
        const view = make({ onboarding: OnboardingStates.make(false), tickInterval: 20 });
        const spy = spyComponent.createObject(testCase, { target: view });
        tryCompare(byName(view, "completionContent"), "visible", true, 1000);
        // Faded in and laid out: a click before that can land beside the button.
        tryCompare(byName(view, "completionContent"), "opacity", 1, 2000);
        const start = byName(view, "startButton");
        verify(start.width > 0 && start.height > 0, "start button " + start.width + "x" + start.height + " at " + start.mapToItem(view, 0, 0));
        mouseClick(start);
        compare(spy.count, 1);
        wait(20 * 20);
        compare(spy.count, 1);
        const stopped = view.countdown;
        wait(100);
        compare(view.countdown, stopped, "the countdown runs on after the close");
        spy.destroy();
    }
}
