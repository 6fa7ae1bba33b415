import QtQuick
import QtTest
import Tavlen.Core
import Tavlen.Onboarding
import Tavlen.Test

TestCase {
    id: testCase

    name: "HowToUseView"
    when: windowShown
    visible: true
    width: 660
    height: 640

    Component {
        id: pageComponent
        HowToUseView {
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

    function init() {
        TestPermissions.resetShortcut()
        AnalyticsProbe.clear()
    }
    function cleanup() {
        TestPermissions.resetShortcut()
    }

    function test_secondStepNamesTheShortcut_data() {
        return [
            { tag: "no shortcut: the fallback", key: -1, modifiers: 0, expected: "Hold Alt, press /" },
            { tag: "Ctrl+Space", key: 49, modifiers: 0x1000 },
            { tag: "the default, without its Function modifier", key: 96, modifiers: 0x20000 },
        ]
    }
    function test_secondStepNamesTheShortcut(data) {
        TestPermissions.setShortcut(data.key, data.modifiers)
        const keys = data.expected || TestPermissions.shortcutDisplayText(data.key, data.modifiers)
        if (data.key === 96) {
            compare(keys, TestPermissions.defaultShortcutDisplayText())
        }
        verify(keys.indexOf("Function") < 0 && keys.indexOf("fn") < 0)
        const page = createTemporaryObject(pageComponent, testCase)
        const descriptions = findAll(page, "stepDescription").map(t => t.text)
        compare(descriptions.length, 3)
        compare(descriptions[1], "Activate Tavlen with " + keys + " (customizable in Settings)")
        compare(findAll(page, "stepTitle").map(t => t.text),
                ["Click anywhere you want to type", "Press your keyboard shortcut", "Speak naturally"])
    }

    // Applications a Linux user has: none of the lists names one without a Linux version.
    function test_categoryRowsListTheirApps() {
        const page = createTemporaryObject(pageComponent, testCase)
        const rows = findAll(page, "appNames").map(t => t.text)
        compare(rows, ["Mail \u2022 Slack \u2022 Teams \u2022 WhatsApp \u2022 Telegram \u2022 Discord",
                       "Notion \u2022 Google Docs \u2022 Joplin \u2022 Evernote \u2022 Simplenote",
                       "VS Code \u2022 Kate \u2022 IntelliJ \u2022 Sublime Text \u2022 Terminal",
                       "Chrome \u2022 Chromium \u2022 Firefox \u2022 Vivaldi \u2022 Brave"])
    }

    function test_eachShowingSendsOneSectionView() {
        const page = createTemporaryObject(pageComponent, testCase)
        compare(AnalyticsProbe.events(), [{ "type": "Section Viewed", "properties": {
                    "client": "mac_app", "section_name": "How To Use", "onboarding_step": "how_to_use" } }])
        page.contentItem.contentY = 300
        wait(100)
        compare(AnalyticsProbe.eventTypes(), ["Section Viewed"])
        page.destroy()
        createTemporaryObject(pageComponent, testCase)
        compare(AnalyticsProbe.eventTypes(), ["Section Viewed", "Section Viewed"])
    }
}
