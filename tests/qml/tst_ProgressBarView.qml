import QtQuick
import QtTest
import Tavlen.Core

TestCase {
    id: testCase

    name: "ProgressBarView"
    when: windowShown
    visible: true
    width: 300
    height: 100

    Component {
        id: barComponent

        ProgressBarView {
            width: 200
            progress: 0
            isVisible: true
        }
    }

    function fillOf(bar) {
        return findChild(bar, "fill")
    }

    function test_emptyShowsOnlyTheClearTrack() {
        const bar = createTemporaryObject(barComponent, testCase, { progress: 0 })
        compare(fillOf(bar).width, 0)
        compare(findChild(bar, "track").color, Qt.rgba(0, 0, 0, 0))
        compare(findChild(bar, "track").width, 200)
        compare(bar.height, 2)
    }

    function test_fullSpansTheWidth() {
        const bar = createTemporaryObject(barComponent, testCase, { progress: 0 })
        bar.progress = 1
        tryCompare(fillOf(bar), "width", 200)
        compare(fillOf(bar).height, 2)
    }

    function test_hiddenIsTransparentAndStillTwoHigh() {
        const bar = createTemporaryObject(barComponent, testCase, { progress: 0.5 })
        bar.isVisible = false
        tryCompare(bar, "opacity", 0)
        compare(bar.height, 2)
        compare(bar.implicitHeight, 2)
    }

    function test_fadesInWhileTheFillAnimates() {
        const bar = createTemporaryObject(barComponent, testCase, { progress: 0, isVisible: false })
        compare(bar.opacity, 0)
        bar.isVisible = true
        bar.progress = 1
        wait(120)
        verify(bar.opacity > 0 && bar.opacity < 1, "opacity mid-fade: " + bar.opacity)
        verify(fillOf(bar).width > 0 && fillOf(bar).width < 200, "width mid-way: " + fillOf(bar).width)
        tryCompare(bar, "opacity", 1)
        tryCompare(fillOf(bar), "width", 200)
    }
}
