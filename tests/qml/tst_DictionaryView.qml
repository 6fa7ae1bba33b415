import QtQuick
import QtQuick.Controls
import QtTest
import Tavlen.Core
import Tavlen.Pages
import Tavlen.Text
import Tavlen.Test

TestCase {
    id: testCase

    name: "DictionaryView"
    when: windowShown
    visible: true
    width: 900
    height: 640

    Component {
        id: viewComponent
        DictionaryView {
            width: testCase.width
            height: testCase.height
        }
    }

    function init() {
        DictionaryManager.entries = [];
    }

    function makeView() {
        const view = createTemporaryObject(viewComponent, testCase);
        verify(view);
        return view;
    }

    function rows(view) {
        const found = [];
        const stack = [view];
        while (stack.length > 0) {
            const item = stack.pop();
            if (item.objectName === "triggerText" && item.visible) {
                found.push(item);
            }
            for (let i = 0; i < item.children.length; ++i) {
                stack.push(item.children[i]);
            }
        }
        return found;
    }

    function test_emptyDictionaryShowsTheEmptyStateAndNoExport() {
        const view = makeView();
        verify(findChild(view, "emptyState").visible);
        compare(findChild(view, "exportButton").enabled, false);
        compare(rows(view).length, 0);
    }

    function test_searchWithoutMatchShowsTheEmptyStateButKeepsExport() {
        DictionaryManager.addEntry("btw", "by the way");
        DictionaryManager.addEntry("sig", "Wayne");
        const view = makeView();
        compare(rows(view).length, 2);
        const search = findChild(view, "searchField");
        search.forceActiveFocus();
        keyClick(Qt.Key_W, Qt.ShiftModifier);
        tryCompare(rows(view), "length", 2);
        keyClick(Qt.Key_Z);
        tryVerify(() => findChild(view, "emptyState").visible);
        compare(rows(view).length, 0);
        verify(findChild(view, "exportButton").enabled);
    }

    // Imported entries can hold anything: markup must show as typed, never load an image.
    function test_entriesArePlainText() {
        DictionaryManager.addEntry("<b>bold</b>", "<img src=\"http://127.0.0.1:9/x.png\">");
        const view = makeView();
        const trigger = rows(view)[0];
        compare(trigger.text, "<b>bold</b>");
        compare(trigger.textFormat, Text.PlainText);
        const replacement = findChild(view, "replacementText");
        compare(replacement.textFormat, Text.PlainText);
        verify(replacement.implicitWidth > 100);
    }

    function test_addThroughTheEditor() {
        const view = makeView();
        mouseClick(findChild(view, "addButton"));
        tryCompare(view, "isAddingNew", true);
        let confirm = null;
        tryVerify(() => (confirm = findChild(Overlay.overlay, "confirmButton")) !== null);
        compare(confirm.text, "Add");
        compare(confirm.enabled, false);
        const trigger = findChild(Overlay.overlay, "triggerField");
        trigger.text = "  ";
        findChild(Overlay.overlay, "replacementField").text = "\tby the way ";
        compare(confirm.enabled, false);
        trigger.text = " btw ";
        compare(confirm.enabled, true);
        mouseClick(confirm);
        tryCompare(view, "isAddingNew", false);
        compare(DictionaryManager.entries.length, 1);
        compare(DictionaryManager.entries[0].trigger, "btw");
        compare(DictionaryManager.entries[0].replacement, "by the way");
        compare(DictionaryManager.entries[0].isEnabled, true);
        compare(rows(view).length, 1);
    }

    function test_editKeepsTheSwitchAndTheSwitchFollowsTheStore() {
        DictionaryManager.addEntry("btw", "by the way", true);
        const view = makeView();
        const toggle = findChild(view, "enabledSwitch");
        mouseClick(toggle);
        tryCompare(DictionaryManager.entries[0], "isEnabled", false);
        tryVerify(() => rows(view).length === 1 && String(rows(view)[0].color) === String(DesignTokens.secondaryText));
        const trigger = rows(view)[0];

        mouseMove(trigger);
        const edit = findChild(view, "editButton");
        tryCompare(edit.parent, "opacity", 1);
        mouseClick(edit);
        let confirm = null;
        tryVerify(() => (confirm = findChild(Overlay.overlay, "confirmButton")) !== null);
        compare(confirm.text, "Save");
        compare(findChild(Overlay.overlay, "triggerField").text, "btw");
        findChild(Overlay.overlay, "replacementField").text = "by the way!";
        mouseClick(confirm);
        tryCompare(view, "editingEntry", null);
        compare(DictionaryManager.entries.length, 1);
        compare(DictionaryManager.entries[0].replacement, "by the way!");
        compare(DictionaryManager.entries[0].isEnabled, false);
    }

    function test_deleteAtOnce() {
        DictionaryManager.addEntry("btw", "by the way");
        const view = makeView();
        mouseMove(rows(view)[0]);
        mouseClick(findChild(view, "deleteButton"));
        compare(DictionaryManager.entries.length, 0);
        tryVerify(() => findChild(view, "emptyState").visible);
    }

    // A press beside an editor does nothing, as beside a desktop dialog: the typed text stays.
    function test_pressOutsideKeepsTheEditorOpen_data() {
        return [
            { tag: "add sheet", sheet: "addSheet", edit: false },
            { tag: "edit sheet", sheet: "editSheet", edit: true }
        ];
    }
    function test_pressOutsideKeepsTheEditorOpen(data) {
        DictionaryManager.addEntry("btw", "by the way");
        const view = makeView();
        if (data.edit) {
            mouseMove(rows(view)[0]);
            const edit = findChild(view, "editButton");
            tryCompare(edit.parent, "opacity", 1);
            mouseClick(edit);
        } else {
            mouseClick(findChild(view, "addButton"));
        }
        const sheet = findChild(view, data.sheet);
        tryCompare(sheet, "opened", true);
        const trigger = findChild(Overlay.overlay, "triggerField");
        trigger.text = "typed by hand";
        mouseClick(testCase, 10, testCase.height / 2);
        wait(300);
        verify(sheet.opened, "a press outside closed the editor");
        compare(findChild(Overlay.overlay, "triggerField").text, "typed by hand");
        keyClick(Qt.Key_Escape);
        tryCompare(sheet, "visible", false);
        compare(DictionaryManager.entries.length, 1);
        compare(DictionaryManager.entries[0].trigger, "btw");
    }

    // Export goes through the page's save dialog, which proposes the file name and writes there.
    function test_exportThroughTheDialog() {
        DictionaryManager.addEntry("btw", "by the way");
        const view = makeView();
        const dialog = findChild(view, "exportDialog");
        verify(dialog);
        mouseClick(findChild(view, "exportButton"));
        tryCompare(dialog, "visible", true);
        compare(String(dialog.selectedFile), String(dialog.currentFolder) + "/tavlen-dictionary.json");
        // The user accepts the proposed name in a folder of the test's own.
        const folder = String(TestStore.scratchFolder());
        dialog.currentFolder = folder;
        dialog.selectedFile = folder + "/tavlen-dictionary.json";
        dialog.accept();
        wait(200);
        verify(TestStore.fileText(folder + "/tavlen-dictionary.json").indexOf("\"btw\"") >= 0,
               "written to " + dialog.selectedFile);
    }
}
