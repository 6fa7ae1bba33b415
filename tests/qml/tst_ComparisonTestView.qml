import QtQuick
import QtTest
import Tavlen.Core
import Tavlen.Dictation
import Tavlen.Pages
import Tavlen.Test

TestCase {
    id: testCase

    name: "ComparisonTestView"
    when: windowShown
    visible: true
    width: 900
    height: 640

    Component {
        id: viewComponent
        ComparisonTestView {
            width: testCase.width
            height: testCase.height
        }
    }

    function init() {
        AnalyticsProbe.clear();
    }

    function cleanup() {
        tryCompare(DictationManager, "isRecording", false);
    }

    function makeView() {
        const view = createTemporaryObject(viewComponent, testCase);
        verify(view);
        return view;
    }

    function test_firstDisplay() {
        const view = makeView();
        compare(AnalyticsProbe.eventTypes(), ["Section Viewed"]);
        compare(AnalyticsProbe.events()[0].properties.section_name, "Comparison Test");
        for (const panel of ["player1Panel", "player2Panel"]) {
            const transcript = findChild(findChild(view, panel), "transcriptText");
            compare(transcript.text, "No transcription yet");
            compare(transcript.textFormat, Text.PlainText);
        }
        compare(findChild(findChild(view, "player1AccuracyTile"), "tileValue").text, "0%");
        compare(findChild(findChild(view, "player2AccuracyTile"), "tileValue").text, "0%");
        compare(findChild(findChild(view, "winnerTile"), "tileValue").text, "Tie");
        compare(findChild(view, "testPhraseText").text, "The quick brown fox jumps over the lazy dog");
    }

    function test_addCustomPhrase() {
        const view = makeView();
        const field = findChild(view, "customPhraseField");
        field.forceActiveFocus();
        keyClick(Qt.Key_Space);
        keyClick(Qt.Key_Z);
        keyClick(Qt.Key_E);
        keyClick(Qt.Key_Space);
        mouseClick(findChild(view, "addPhraseButton"));
        compare(findChild(view, "testPhraseText").text, "ze");
        compare(field.text, "");
    }

    function test_recordAndStop() {
        const view = makeView();
        const button = findChild(findChild(view, "player2Panel"), "recordButton");
        compare(button.text, "Record");
        verify(button.enabled);
        compare(button.Accessible.name, "Player 2 Record");
        mouseClick(button);
        tryCompare(button, "text", "Stop");
        verify(DictationManager.isRecording);
        mouseClick(button);
        tryCompare(button, "text", "Record");
        verify(!DictationManager.isRecording);
        const types = AnalyticsProbe.eventTypes();
        verify(types.indexOf("Gameplay Dictation Started") >= 0);
        verify(types.indexOf("Gameplay Dictation Stopped") >= 0);
    }

    function test_leavingThePageStopsItsRecording() {
        const view = makeView();
        mouseClick(findChild(findChild(view, "player1Panel"), "recordButton"));
        tryCompare(DictationManager, "isRecording", true);
        view.destroy();
        tryCompare(DictationManager, "isRecording", false);
    }
}
