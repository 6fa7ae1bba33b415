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

    SignalSpy {
        id: opacitySpy

        signalName: "opacityChanged"
    }

    SignalSpy {
        id: widthSpy

        signalName: "widthChanged"
    }

    // An animated change passes through values in between; a jump changes once.
    function test_fadesInWhileTheFillAnimates() {
        const bar = createTemporaryObject(barComponent, testCase, { progress: 0, isVisible: false })
        compare(bar.opacity, 0)
        opacitySpy.target = bar
        widthSpy.target = fillOf(bar)
        opacitySpy.clear()
        widthSpy.clear()
        bar.isVisible = true
        bar.progress = 1
        tryCompare(bar, "opacity", 1)
        tryCompare(fillOf(bar), "width", 200)
        verify(opacitySpy.count >= 2, "opacity changes: " + opacitySpy.count)
        verify(widthSpy.count >= 2, "width changes: " + widthSpy.count)
    }
}
