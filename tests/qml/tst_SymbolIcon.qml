import QtQuick
import QtTest
import Tavlen.Core

TestCase {
    id: testCase

    name: "SymbolIcon"
    when: windowShown
    visible: true
    width: 200
    height: 200

    // Every symbol name the screens draw.
    readonly property var screenSymbols: [
            "envelope.fill",
            "message.fill",
            "bubble.left.and.bubble.right.fill",
            "bird.fill",
            "briefcase.fill",
            "note.text",
            "checklist",
            "doc.text.fill",
            "wand.and.stars",
            "chevron.left.forwardslash.chevron.right",
            "globe",
            "paperplane.fill",
            "bubble.left.fill",
            "lock.fill",
            "number.square.fill",
            "person.3.fill",
            "doc.text",
            "elephant",
            "checkmark.circle.fill",
            "list.bullet",
            "ticket.fill",
            "line.3.horizontal",
            "doc.richtext",
            "cube.fill",
            "doc.on.doc.fill",
            "brain.head.profile",
            "sparkles",
            "magnifyingglass",
            "hammer.fill",
            "curlybraces",
            "y.circle.fill",
            "house",
            "gear",
            "cpu",
            "text.book.closed",
            "chart.bar.doc.horizontal",
            "questionmark.circle",
            "chevron.right",
            "arrow.up.right",
            "bubble.left.and.bubble.right",
            "exclamationmark.triangle",
            "lightbulb",
            "person.2",
            "mic.fill",
            "stop.fill",
            "wand.and.rays.inverse",
            "exclamationmark.triangle.fill",
            "icloud.slash",
            "circle",
            "trophy.fill",
            "calendar.badge.clock",
            "clock.badge.exclamationmark",
            "questionmark.circle.fill",
            "lock.shield.fill",
            "keyboard",
            "waveform",
            "lock.shield",
            "checkmark.shield.fill",
            "exclamationmark.shield.fill",
            "stop.circle.fill",
            "mic.circle.fill",
            "xmark.circle.fill",
            "eye.fill",
            "square.and.arrow.down",
            "square.and.arrow.up",
            "plus",
            "arrow.right",
            "bolt.horizontal.icloud.fill",
            "g.circle.fill",
            "rectangle.portrait.and.arrow.right",
            "cursorarrow.click",
            "mic.slash.fill",
            "chevron.left",
            "message.badge.filled.fill",
            "quote.bubble.fill",
            "checkmark.square.fill",
            "doc.on.doc",
            "arrow.counterclockwise",
            "paintbrush.fill",
            "gearshape.fill",
            "shield.fill",
            "cursorarrow.click.2",
            "command.circle.fill",
            "text.badge.star",
            "1.circle.fill",
            "2.circle.fill",
            "3.circle.fill",
            "4.circle.fill",
            "info.circle",
            "clock",
            "exclamationmark.circle",
            "lightbulb.fill",
            "pencil",
            "trash"
    ]

    Component {
        id: iconComponent

        SymbolIcon {
            size: 20
        }
    }

    Component {
        id: chipComponent

        ShortcutChip {}
    }

    function test_everyScreenSymbolHasADrawing() {
        const missing = []
        for (const name of screenSymbols) {
            const icon = createTemporaryObject(iconComponent, testCase, { name: name })
            if (icon.resolvedName === "fallback")
                missing.push(name)
        }
        compare(missing, [])
    }

    function test_fallback_data() {
        return [
            { tag: "unknown name falls back to a dot", name: "no.such.symbol", resolved: "fallback" },
            { tag: "empty name falls back to a dot", name: "", resolved: "fallback" },
            { tag: "an unknown variant uses its base", name: "lock.shield.fill.badge", resolved: "lock.shield.fill" },
            { tag: "an alias draws its target", name: "gearshape.fill", resolved: "gear" },
        ]
    }
    function test_fallback(data) {
        const icon = createTemporaryObject(iconComponent, testCase, { name: data.name })
        compare(icon.resolvedName, data.resolved)
        compare(icon.width, 20)
        compare(icon.height, 20)
    }

    function test_shortcutChip_data() {
        return [
            { tag: "empty shortcut is padding only", shortcut: "" },
            { tag: "text with padding", shortcut: "Control + Space" },
        ]
    }
    function test_shortcutChip(data) {
        const chip = createTemporaryObject(chipComponent, testCase, { shortcut: data.shortcut })
        compare(chip.radius, 4)
        if (data.shortcut.length === 0) {
            compare(chip.width, 8)
            compare(chip.height, 4)
        } else {
            const label = chip.children[0]
            compare(chip.width, label.implicitWidth + 8)
            compare(chip.height, label.implicitHeight + 4)
            compare(label.font.pixelSize, 10)
            compare(label.font.weight, Font.DemiBold)
            compare(label.color, Qt.color("white"))
        }
    }
}
