import QtQuick
import QtTest
import Tavlen.Core
import Tavlen.Test

TestCase {
    id: testCase

    name: "SocialButtonRow"
    when: windowShown
    visible: true
    width: 400
    height: 200

    Component {
        id: rowComponent

        SocialButtonRow {
            width: 300
            label: "Continue with Google"
            fallbackSymbol: "g.circle.fill"
            tint: "#4285F4"
            action: function() {}
        }
    }

    function init() {
        AnalyticsProbe.clear()
    }

    function test_pressSendsTheClickBeforeTheAction() {
        let seenByAction = null
        const row = createTemporaryObject(rowComponent, testCase, {
            action: function() {
                seenByAction = AnalyticsProbe.eventTypes()
                AnalyticsManager.track("Host Event")
            }
        })
        compare(row.height, 48)
        mouseClick(row)
        compare(seenByAction, ["Button Clicked"])
        compare(AnalyticsProbe.eventTypes(), ["Button Clicked", "Host Event"])
        compare(AnalyticsProbe.events()[0].properties, { "client": "mac_app", "button_name": "Continue with Google" })
    }

    function test_disabledRowSendsNothing() {
        let ran = false
        const row = createTemporaryObject(rowComponent, testCase, { action: function() { ran = true } })
        row.enabled = false
        mouseClick(row)
        verify(!ran)
        compare(AnalyticsProbe.eventTypes(), [])
    }

    function test_icon_data() {
        return [
            { tag: "image given: the image, symbol and tint ignored", image: Qt.resolvedUrl("data/logo.svg") },
            { tag: "no image: the symbol in the tint", image: "" },
        ]
    }
    function test_icon(data) {
        const row = createTemporaryObject(rowComponent, testCase, { image: data.image })
        const image = findChild(row, "icon.image")
        const symbol = findChild(row, "icon.symbol")
        if (data.image.toString().length > 0) {
            tryCompare(image, "status", Image.Ready)
            verify(image.visible)
            verify(!symbol.visible)
            compare(image.width, 20)
            compare(image.height, 20)
        } else {
            verify(!image.visible)
            verify(symbol.visible)
            compare(symbol.name, "g.circle.fill")
            compare(symbol.color, Qt.color("#4285F4"))
            compare(symbol.width, 20)
            compare(symbol.weight, Font.DemiBold)
        }
        const label = findChild(row, "label")
        compare(label.text, "Continue with Google")
        compare(label.font.weight, Font.DemiBold)
        // 12 of padding, a 20 icon and 12 of spacing before the label.
        compare(label.mapToItem(row, 0, 0).x, 44)
    }
}
