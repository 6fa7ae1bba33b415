pragma ComponentBehavior: Bound
import QtQuick
import QtTest
import Tavlen.Core

TestCase {
    id: testCase

    name: "Sheet"
    when: windowShown
    visible: true
    width: 900
    height: 640

    property bool showSheet: false
    property int made: 0

    Sheet {
        id: sheet
        title: "Help"
        presented: testCase.showSheet
        onDismissed: testCase.showSheet = false

        Rectangle {
            property string note: ""
            objectName: "sheetContent"
            implicitWidth: 2000
            implicitHeight: 300
            Component.onCompleted: testCase.made += 1
        }
    }

    function init() {
        showSheet = false;
        tryCompare(sheet, "visible", false);
        made = 0;
    }

    function test_closingResetsTheFlagHoweverItCloses_data() {
        return [
            { tag: "its own dismiss", close: function() { sheet.dismiss(); } },
            { tag: "Escape", close: function() { keyClick(Qt.Key_Escape); } },
            { tag: "a press outside", close: function() { mouseClick(testCase, 5, 5); } }
        ];
    }

    function test_closingResetsTheFlagHoweverItCloses(data) {
        showSheet = true;
        tryCompare(sheet, "opened", true);
        data.close();
        tryCompare(sheet, "visible", false);
        compare(showSheet, false);
    }

    function test_opensAgainWithFreshContent() {
        showSheet = true;
        tryCompare(sheet, "opened", true);
        sheet.contentItemLoaded.note = "first showing";
        sheet.dismiss();
        tryCompare(sheet, "visible", false);
        compare(sheet.contentItemLoaded, null);

        showSheet = true;
        tryCompare(sheet, "opened", true);
        compare(made, 2);
        compare(sheet.contentItemLoaded.note, "");
    }

    function test_neverWiderThanTheWindow() {
        showSheet = true;
        tryCompare(sheet, "opened", true);
        verify(sheet.width <= testCase.width);
        compare(sheet.contentItem.Accessible.name, "Help");
    }
}
