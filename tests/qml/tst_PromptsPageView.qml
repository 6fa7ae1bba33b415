import QtQuick
import QtTest
import Tavlen.Core
import Tavlen.Pages
import Tavlen.Test

TestCase {
    id: testCase

    name: "PromptsPageView"
    when: windowShown
    visible: true
    width: 900
    height: 640

    Component {
        id: pageComponent
        PromptsPageView {
            width: testCase.width
            height: testCase.height
        }
    }

    function init() {
        SettingsManager.isOfflineModeEnabled = false;
        SettingsManager.removeCustomPrompt("email");
        AnalyticsProbe.clear();
    }

    function openEditor(page, contextId) {
        const grid = findChild(page, "promptsGrid");
        tryVerify(() => grid.item !== null);
        const card = findChild(grid.item, "card." + contextId);
        verify(card);
        mouseClick(card);
        const sheet = findChild(grid.item, "editorSheet");
        tryCompare(sheet, "opened", true);
        return sheet;
    }

    function test_eachShowingSendsItsSectionEvent() {
        for (let i = 0; i < 2; ++i) {
            const page = createTemporaryObject(pageComponent, testCase);
            page.destroy();
        }
        wait(0);
        const events = AnalyticsProbe.events().filter(e => e.type === "Section Viewed");
        compare(events.length, 2);
        compare(events[0].properties.section_name, "Prompts");
    }

    function test_offlineModeSwapsTheContentWhileShown() {
        const page = createTemporaryObject(pageComponent, testCase);
        const grid = findChild(page, "promptsGrid");
        const notice = findChild(page, "offlineNotice");
        tryVerify(() => grid.item !== null);
        verify(!notice.visible);
        verify(!findChild(page, "requiresAIBadge").visible);

        SettingsManager.isOfflineModeEnabled = true;
        tryCompare(notice, "visible", true);
        compare(grid.item, null);
        verify(findChild(page, "requiresAIBadge").visible);

        SettingsManager.isOfflineModeEnabled = false;
        tryVerify(() => grid.item !== null);
        verify(!notice.visible);
    }

    function test_blankPromptHidesThePlaceholderButCannotBeSavedOrRun() {
        const page = createTemporaryObject(pageComponent, testCase);
        const sheet = openEditor(page, "email");
        const editor = sheet.contentItemLoaded;
        const promptBox = findChild(editor, "promptBox");
        const placeholder = findChild(editor, "promptPlaceholder");
        const save = findChild(editor, "saveButton");
        const run = findChild(editor, "runButton");
        verify(placeholder.visible);
        verify(!save.enabled);

        promptBox.text = "   ";
        verify(!placeholder.visible);
        verify(!save.enabled);
        findChild(editor, "sampleBox").text = "hello there";
        verify(!run.enabled);

        promptBox.text = " Be brief. ";
        verify(save.enabled);
        verify(run.enabled);
    }

    function test_returnInTheBoxTypesANewLine() {
        const page = createTemporaryObject(pageComponent, testCase);
        const sheet = openEditor(page, "email");
        const promptBox = findChild(sheet.contentItemLoaded, "promptBox");
        promptBox.forceActiveFocus();
        keyClick("A");
        keyClick(Qt.Key_Return);
        keyClick("B");
        compare(promptBox.text, "A\nB");
        verify(sheet.opened);
        verify(!TestStore.value("customPrompts") || !String(TestStore.value("customPrompts")).includes("A\\nB"));
    }

    function test_saveStoresUntrimmedAndCancelStoresNothing() {
        const page = createTemporaryObject(pageComponent, testCase);
        let sheet = openEditor(page, "email");
        findChild(sheet.contentItemLoaded, "promptBox").text = "Typed, then cancelled";
        mouseClick(findChild(sheet.contentItemLoaded, "cancelButton"));
        tryCompare(sheet, "visible", false);
        const grid = findChild(page, "promptsGrid");
        verify(!findChild(findChild(grid.item, "card.email"), "customBadge").visible);

        sheet = openEditor(page, "email");
        compare(findChild(sheet.contentItemLoaded, "promptBox").text, "");
        findChild(sheet.contentItemLoaded, "promptBox").text = "  Bullet points. ";
        mouseClick(findChild(sheet.contentItemLoaded, "saveButton"));
        tryCompare(sheet, "visible", false);
        tryVerify(() => findChild(findChild(grid.item, "card.email"), "customBadge").visible);
        verify(String(TestStore.value("customPrompts")).includes("  Bullet points. "));

        // Opening again shows the stored text.
        sheet = openEditor(page, "email");
        compare(findChild(sheet.contentItemLoaded, "promptBox").text, "  Bullet points. ");
    }

    // One click beside the 580 by 580 editor in the 900 by 640 window leaves the prompt, the
    // sample and the result where they are; Escape is Cancel.
    function test_pressOutsideKeepsTheEditor() {
        const page = createTemporaryObject(pageComponent, testCase);
        const sheet = openEditor(page, "email");
        const editor = sheet.contentItemLoaded;
        findChild(editor, "promptBox").text = "Be brief.";
        findChild(editor, "sampleBox").text = "a sample";
        verify(sheet.width < testCase.width - 40);
        mouseClick(testCase, 10, testCase.height / 2);
        mouseClick(testCase, testCase.width - 10, 10);
        wait(300);
        verify(sheet.opened, "a press outside closed the editor");
        compare(sheet.contentItemLoaded, editor);
        compare(findChild(editor, "promptBox").text, "Be brief.");
        compare(findChild(editor, "sampleBox").text, "a sample");
        keyClick(Qt.Key_Escape);
        tryCompare(sheet, "visible", false);
        const grid = findChild(page, "promptsGrid");
        verify(!findChild(findChild(grid.item, "card.email"), "customBadge").visible);
    }

    // "Reset to Default" removes the stored prompt, whatever was typed; the close button is
    // Cancel and stores nothing.
    function test_resetAndCloseButtons() {
        SettingsManager.setCustomPrompt("email", "Stored prompt", true);
        const page = createTemporaryObject(pageComponent, testCase);
        const grid = findChild(page, "promptsGrid");
        tryVerify(() => grid.item !== null);
        let sheet = openEditor(page, "email");
        findChild(sheet.contentItemLoaded, "promptBox").text = "Edited, then closed";
        mouseClick(findChild(sheet.contentItemLoaded, "closeButton"));
        tryCompare(sheet, "visible", false);
        verify(findChild(findChild(grid.item, "card.email"), "customBadge").visible);

        sheet = openEditor(page, "email");
        compare(findChild(sheet.contentItemLoaded, "promptBox").text, "Stored prompt");
        findChild(sheet.contentItemLoaded, "promptBox").text = "Edited, then reset";
        mouseClick(findChild(sheet.contentItemLoaded, "resetButton"));
        tryCompare(sheet, "visible", false);
        tryVerify(() => !findChild(findChild(grid.item, "card.email"), "customBadge").visible);
        verify(!String(TestStore.value("customPrompts")).includes("Stored prompt"));
    }
}
