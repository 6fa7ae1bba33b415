import QtQuick
import QtQuick.Controls
import QtTest
import Tavlen.Core

TestCase {
    id: testCase

    name: "OutlineRowStyle"
    when: windowShown
    visible: true
    width: 300
    height: 100

    Component {
        id: buttonComponent

        Button {
            id: button

            width: 200
            height: 48
            text: "Row"
            background: OutlineRowStyle { control: button }
        }
    }

    function test_pressedShrinksAndDimsThenReturns() {
        const button = createTemporaryObject(buttonComponent, testCase)
        compare(button.background.radius, 12)
        compare(button.background.border.width, 1)
        compare(button.scale, 1)
        compare(button.opacity, 1)
        mousePress(button)
        fuzzyCompare(button.scale, 0.997, 1e-6)
        fuzzyCompare(button.opacity, 0.94, 1e-6)
        mouseRelease(button)
        compare(button.scale, 1)
        compare(button.opacity, 1)
    }
}
