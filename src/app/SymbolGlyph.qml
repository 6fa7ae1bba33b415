import QtQuick

// A named system symbol drawn as a text glyph of the default font. The one place that maps
// symbol names to pictures: swap it for the shared symbol icon when that exists.
Text {
    id: root

    property string name
    property real size: 14

    readonly property var glyphs: ({
            "house": "\u2302",
            "gear": "\u2699",
            "cpu": "\u25A3",
            "wand.and.stars": "\u2726",
            "text.book.closed": "\u2261",
            "chart.bar.doc.horizontal": "\u25A4",
            "questionmark.circle": "?",
            "chevron.right": "\u203A",
            "bubble.left.and.bubble.right": "\u2709",
            "exclamationmark.triangle": "\u26A0",
            "lightbulb": "\u2600",
            "person.2": "\u263A",
            "person.crop.circle": "\u263A",
            "arrow.up.right": "\u2197"
        })

    text: root.glyphs[root.name] ?? "\u2022"
    font.pixelSize: root.size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
