import QtQuick
import QtTest
import Tavlen.Core
import Tavlen.Dictation
import Tavlen.Onboarding
import Tavlen.Test

TestCase {
    id: testCase

    name: "PermissionsView"
    when: windowShown
    visible: true
    width: 900
    height: 640

    // Recording modes by their declaration order.
    readonly property int holdToSpeak: 0
    readonly property int pressOnceWithTimeout: 1
    readonly property int manualStop: 2
    // Carbon modifier bits and macOS key codes of the stored shortcut.
    readonly property int command: 0x100
    readonly property int option: 0x800
    readonly property int control: 0x1000
    readonly property int keySpace: 49
    readonly property int keyV: 9
    readonly property int keyF5: 96
    readonly property int function_: 0x20000

    Component {
        id: viewComponent
        PermissionsView {
            anchors.fill: parent
        }
    }
    Component {
        id: learnComponent
        LearnStepView {
            anchors.fill: parent
        }
    }

    function findAll(item, name, found) {
        found = found || []
        if (!item) {
            return found
        }
        if (item.objectName === name) {
            found.push(item)
        }
        const kids = item.children || []
        for (let i = 0; i < kids.length; ++i) {
            findAll(kids[i], name, found)
        }
        return found
    }
    function one(item, name) {
        const found = findAll(item, name)
        verify(found.length === 1, name + ": " + found.length + " found")
        return found[0]
    }
    function visibleOne(item, name) {
        return findAll(item, name).filter(found => found.visible)[0] || null
    }

    function grant(microphone, speech, accessibility) {
        TestPermissions.set(microphone, speech, accessibility)
        TestPermissions.publish()
        tryCompare(AudioManager, "microphoneAuthorized", microphone)
        tryCompare(AudioManager, "speechAuthorized", speech)
        tryCompare(AccessibilityManager, "isAuthorized", accessibility)
    }

    function showView() {
        const view = createTemporaryObject(viewComponent, testCase)
        verify(view)
        // Clicks go where the laid-out frame shows the buttons.
        waitForRendering(view)
        return view
    }

    // The step transition has ended and its frame is drawn: clicks reach the buttons.
    function settle(view) {
        tryCompare(one(view, "stepStack"), "busy", false)
        // One more pass of the event loop lays the new step out.
        wait(50)
    }

    function card(view, name) {
        return one(view, name)
    }

    function buttonNames() {
        return AnalyticsProbe.events().map(e => e.type === "Button Clicked" ? e.properties.button_name
                                                                           : e.type + ":" + (e.properties.section_name || e.properties.status || ""))
    }

    function init() {
        grant(true, true, true)
        AppState.hasCompletedPermissions = false
        SettingsManager.recordingMode = manualStop
        TestPermissions.resetShortcut()
        AnalyticsProbe.clear()
    }
    function cleanup() {
        // Stops the accessibility manager's poll, which a refused request starts.
        grant(true, true, true)
        AppState.hasCompletedPermissions = false
    }

    function test_speechRefusedKeepsAllowAndContinueDisabled() {
        grant(true, false, true)
        const view = showView()
        const accessibility = card(view, "accessibilityCard")
        const microphone = card(view, "microphoneCard")
        tryCompare(accessibility, "isGranted", true)
        tryCompare(one(accessibility, "grantedMark"), "opacity", 1)
        verify(!one(accessibility, "allowButton").visible)
        compare(microphone.isGranted, false)
        verify(one(microphone, "allowButton").visible)
        compare(one(view, "continueButton").enabled, false)

        mouseClick(one(microphone, "allowButton"))
        // The answer came and the card stays as it was, now saying why.
        tryCompare(one(microphone, "cardReason"), "text", TestPermissions.reasonText("speechModelMissing"))
        verify(one(microphone, "cardReason").visible)
        verify(one(microphone, "allowButton").visible)
        compare(one(view, "continueButton").enabled, false)
        compare(one(accessibility, "cardReason").visible, false)

        // "Continue" disabled: a click sends nothing and stays on the step.
        mouseClick(one(view, "continueButton"))
        compare(view.currentStep, "permissions")
        tryVerify(() => buttonNames().indexOf("Speech Permission Result:denied") >= 0)
        compare(buttonNames().filter(n => n.startsWith("Permissions")), ["Permissions Allow"])
        const allow = AnalyticsProbe.events().find(e => e.type === "Button Clicked")
        compare(allow.properties, { "client": "mac_app", "button_name": "Permissions Allow",
                                    "onboarding_step": "permissions" })
    }

    function test_microphoneAddedThenAllowGrantsIt() {
        grant(false, true, true)
        const view = showView()
        const microphone = card(view, "microphoneCard")
        compare(one(microphone, "cardReason").visible, false) // nothing said before "Allow"
        mouseClick(one(microphone, "allowButton"))
        tryCompare(one(microphone, "cardReason"), "text", TestPermissions.reasonText("noMicrophone"))
        verify(one(microphone, "cardReason").visible)

        // A microphone is plugged in; pressing "Allow" again checks the device again.
        TestPermissions.set(true, true, true)
        mouseClick(one(microphone, "allowButton"))
        tryCompare(microphone, "isGranted", true)
        compare(one(microphone, "cardReason").visible, false)
        tryCompare(one(view, "continueButton"), "enabled", true)
    }

    function test_accessibilityAllowSwitchesItOn() {
        grant(true, true, false)
        const view = showView()
        const accessibility = card(view, "accessibilityCard")
        compare(accessibility.isGranted, false)
        TestPermissions.setRequestGrantsTrust(true)
        const requests = TestPermissions.trustRequests()
        mouseClick(one(accessibility, "allowButton"))
        tryCompare(accessibility, "isGranted", true)
        compare(TestPermissions.trustRequests(), requests + 1)
        compare(one(accessibility, "cardReason").visible, false)
        tryCompare(one(view, "continueButton"), "enabled", true)
    }

    function test_accessibilityStillOffSaysWhy_data() {
        return [
            { tag: "no accessibility bus", xtest: false, reason: "noAccessibilityBus" },
            { tag: "bus on, X server without XTest", xtest: true, reason: "noXTest" },
        ]
    }
    function test_accessibilityStillOffSaysWhy(data) {
        grant(true, true, false)
        if (data.xtest) {
            TestPermissions.setAccessibilityProblemIsXTest()
        }
        const view = showView()
        const accessibility = card(view, "accessibilityCard")
        mouseClick(one(accessibility, "allowButton"))
        tryCompare(one(accessibility, "cardReason"), "text", TestPermissions.reasonText(data.reason))
        verify(one(accessibility, "cardReason").visible)
        verify(one(accessibility, "allowButton").visible)
        compare(one(view, "continueButton").enabled, false)
    }

    function test_eventsInOrderOncePerShowing() {
        const view = showView()
        tryCompare(one(view, "continueButton"), "enabled", true)
        compare(one(view, "accessibilityCard").isGranted, true)
        compare(one(view, "microphoneCard").isGranted, true)

        mouseClick(one(view, "continueButton"))
        compare(view.currentStep, "learn")
        settle(view)
        verify(findAll(view, "permissionsStep").length === 0)
        mouseClick(one(view, "backButton"))
        compare(view.currentStep, "permissions")
        settle(view)
        verify(findAll(view, "learnStep").length === 0)
        // The permissions step is built anew; its flags come back from the services.
        tryCompare(one(view, "continueButton"), "enabled", true)
        mouseClick(one(view, "continueButton"))
        settle(view)
        mouseClick(one(view, "startButton"))

        compare(buttonNames(), ["Section Viewed:Permissions", "Permissions Continue", "Section Viewed:Onboarding Learn",
                                "Permissions Back", "Permissions Continue", "Section Viewed:Onboarding Learn",
                                "Permissions Start Using Tavlen", "Onboarding Completed:"])
        const events = AnalyticsProbe.events()
        compare(events[0].properties, { "client": "mac_app", "section_name": "Permissions",
                                        "onboarding_step": "permissions" })
        compare(events[1].properties.onboarding_step, "permissions")
        compare(events[2].properties, { "client": "mac_app", "section_name": "Onboarding Learn",
                                        "onboarding_step": "how_to_use" })
        compare(events[3].properties.onboarding_step, "how_to_use")
        compare(events[6].properties.onboarding_step, "how_to_use")
        compare(events[7].properties, { "client": "mac_app", "onboarding_step": "how_to_use" })
        compare(AppState.hasCompletedPermissions, true)
        compare(String(TestStore.value("hasCompletedPermissions")), "true")
    }

    function test_progressHeader() {
        const view = showView()
        const header = one(view, "progressView")
        compare(String(one(header, "progressLabel0").color), String(DesignTokens.primaryText))
        compare(String(one(header, "progressLabel1").color), String(DesignTokens.primaryText))
        compare(String(one(header, "progressLabel2").color), String(DesignTokens.secondaryText))
        verify(one(header, "progressChevron0").visible)
        verify(one(header, "progressChevron1").visible)
        verify(!one(header, "progressChevron2").visible)
        tryCompare(one(view, "continueButton"), "enabled", true)
        mouseClick(one(view, "continueButton"))
        compare(view.currentStep, "learn")
        compare(String(one(header, "progressLabel2").color), String(DesignTokens.primaryText))
    }

    function test_learnStepTeachesTheShortcutInForce_data() {
        return [
            { tag: "hold to speak, Ctrl+Space", mode: holdToSpeak, key: keySpace, modifiers: control,
              titles: ["Position your cursor", "Hold %1 to start", "Release to finish"],
              descriptions: ["Click in any text field where you want to type",
                             "Hold down %1 and start speaking clearly", "Let go of %1 when you're done speaking"] },
            { tag: "press once, the default shortcut", mode: pressOnceWithTimeout, key: keyF5, modifiers: function_,
              titles: ["Position your cursor", "Press %1 to start", "Pause to finish"],
              descriptions: ["Click in any text field where you want to type",
                             "Press %1 and start speaking clearly", "Tavlen stops by itself when you pause"] },
            { tag: "manual stop, Super+Alt+V", mode: manualStop, key: keyV, modifiers: command | option,
              titles: ["Position your cursor", "Press %1 to start", "Press again to finish"],
              descriptions: ["Click in any text field where you want to type",
                             "Press %1 and start speaking clearly", "Press %1 again when you're done speaking"] },
        ]
    }
    function test_learnStepTeachesTheShortcutInForce(data) {
        SettingsManager.recordingMode = data.mode
        TestPermissions.setShortcut(data.key, data.modifiers)
        const keys = TestPermissions.shortcutDisplayText(data.key, data.modifiers)
        verify(keys.length > 0)
        const learn = createTemporaryObject(learnComponent, testCase)
        const titles = findAll(learn, "tutorialTitle").map(t => t.text)
        const descriptions = findAll(learn, "tutorialDescription").map(t => t.text)
        compare(titles, data.titles.map(t => t.replace("%1", keys)))
        compare(descriptions, data.descriptions.map(t => t.replace(/%1/g, keys)))
    }

    function test_learnStepFollowsChanges() {
        SettingsManager.recordingMode = holdToSpeak
        TestPermissions.setShortcut(keySpace, control)
        const learn = createTemporaryObject(learnComponent, testCase)
        const ctrlSpace = TestPermissions.shortcutDisplayText(keySpace, control)
        compare(findAll(learn, "tutorialTitle")[1].text, "Hold " + ctrlSpace + " to start")
        SettingsManager.recordingMode = manualStop
        TestPermissions.resetShortcut()
        tryCompare(findAll(learn, "tutorialTitle")[1], "text",
                   "Press " + TestPermissions.defaultShortcutDisplayText() + " to start")
        TestPermissions.setShortcut(-1, 0)
        tryCompare(findAll(learn, "tutorialTitle")[1], "text", "Press Alt + / to start")
    }
}
