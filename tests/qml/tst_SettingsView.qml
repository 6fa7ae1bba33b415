import QtQuick
import QtTest
import Tavlen.Core
import Tavlen.Dictation
import Tavlen.Pages
import Tavlen.Test

TestCase {
    id: testCase

    name: "SettingsView"
    when: windowShown
    visible: true
    width: 700
    height: 900

    Component {
        id: pageComponent

        SettingsView {
            width: testCase.width
            height: testCase.height
        }
    }

    function init() {
        AnalyticsProbe.clear()
        SettingsManager.recordingMode = Model.RecordingMode.pressOnceWithTimeout
        SettingsManager.autoStopTimeout = 3
    }

    function page() {
        const view = createTemporaryObject(pageComponent, testCase)
        verify(view)
        return view
    }

    function test_storedTimeoutOutsideTheSliderStaysAsItIs_data() {
        return [
            { tag: "20 is above the slider's 15", stored: 20, shown: "20s" },
            { tag: "3.5 shows whole seconds", stored: 3.5, shown: "3s" },
        ]
    }
    function test_storedTimeoutOutsideTheSliderStaysAsItIs(data) {
        SettingsManager.autoStopTimeout = data.stored
        const view = page()
        wait(50)
        compare(findChild(view, "autoStopValue").text, data.shown)
        compare(Number(TestStore.value("autoStopTimeout")), data.stored)
        compare(SettingsManager.autoStopTimeout, data.stored)
    }

    function test_movingTheSliderStoresTheValue() {
        const view = page()
        const slider = findChild(view, "autoStopSlider")
        slider.forceActiveFocus()
        for (let i = 0; i < 4; ++i)
            keyClick(Qt.Key_Right)
        compare(Number(TestStore.value("autoStopTimeout")), 7)
        compare(SettingsManager.autoStopTimeout, 7)
        compare(findChild(view, "autoStopValue").text, "7s")
    }

    function test_modeSwitchShowsAndHidesTheSliderRow() {
        SettingsManager.autoStopTimeout = 9
        const view = page()
        const row = findChild(view, "autoStopRow")
        const footer = findChild(findChild(view, "dictationModeSection"), "footer")
        verify(row.visible)
        verify(footer.visible)
        compare(footer.text, "Recording stops automatically after the chosen silence duration.")

        mouseClick(findChild(view, "mode.Hold to Speak"))
        compare(TestStore.value("recordingMode"), "holdToSpeak")
        tryCompare(row, "visible", false)
        tryCompare(footer, "visible", false)

        mouseClick(findChild(view, "mode.Manual Stop"))
        compare(TestStore.value("recordingMode"), "manualStop")
        wait(300)
        verify(!row.visible)
        verify(!footer.visible)

        mouseClick(findChild(view, "mode.Press Once + Auto Stop"))
        compare(TestStore.value("recordingMode"), "pressOnceWithTimeout")
        tryCompare(row, "opacity", 1)
        tryCompare(footer, "opacity", 1)
        verify(row.visible && row.height > 0)
        verify(footer.visible)
        compare(Number(TestStore.value("autoStopTimeout")), 9)
        compare(findChild(view, "autoStopValue").text, "9s")
    }

    function test_eachShowingSendsSectionViewed() {
        page()
        page()
        const events = AnalyticsProbe.events().filter(e => e.type === "Section Viewed")
        compare(events.length, 2)
        compare(events[0].properties.section_name, "Settings")
    }

    function test_currentShortcutFollowsTheService() {
        const view = page()
        const current = findChild(view, "currentShortcut")
        compare(current.text, DictationShortcut.displayText)
        verify(current.text.length > 0)
        mouseClick(findChild(view, "clearShortcut"))
        // Nothing set: the card names the text of Alt with the slash key.
        tryCompare(current, "text", ShortcutRecorderModel.noShortcutText)
        compare(DictationShortcut.hasShortcut, false)
        compare(ShortcutRecorderModel.showingShortcutError, false)
        ShortcutRecorderModel.applyFnF5()
        verify(DictationShortcut.hasShortcut)
    }

    function test_grantPermissionSaysWhyItIsStillMissing() {
        // A microphone, but no speech model.
        TestPermissions.set(true, false, true)
        TestPermissions.publish()
        const view = page()
        const grant = findChild(view, "grantPermission")
        const reason = findChild(view, "permissionReason")
        tryCompare(grant, "visible", true)
        verify(!findChild(view, "authorized").visible)
        verify(!reason.visible)
        mouseClick(grant)
        tryCompare(reason, "visible", true)
        verify(reason.text.length > 0)
        compare(AnalyticsProbe.eventTypes().indexOf("Speech Permission Result") >= 0, true)
    }
}
