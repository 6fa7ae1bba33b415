.pragma library

// Our own drawings for the system symbol names the screens use, on a 24 by 24 grid.
// An entry is one of:
//   { glyph: "..." }                 a character of the bundled DejaVu Sans font
//   { path: "...", stroke: bool }    an SVG path, filled (even-odd) or stroked 2 units wide
//   { letter: "G", filled: bool }    a letter in a circle
// or the name of another entry. Names missing here fall back by dropping their last
// component ("lock.shield.fill" -> "lock.shield" -> "lock"), then to a dot.

var circle = "M12 2a10 10 0 1 1 0 20a10 10 0 1 1 0-20z"
var ring = "M12 2.5a9.5 9.5 0 1 1 0 19a9.5 9.5 0 1 1 0-19z"
var square = "M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z"
var check = "M10.3 16.6l-4.6-4.6 1.5-1.5 3.1 3.1 6.5-6.5 1.5 1.5z"
var shield = "M12 2l8 3v6c0 5-3.4 9.4-8 11-4.6-1.6-8-6-8-11V5z"
var bubble = "M5 3h14a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H10l-6 4.5V17a2 2 0 0 1-1-1.7V5a2 2 0 0 1 2-2z"
var mic = "M12 2a3.5 3.5 0 0 0-3.5 3.5v6a3.5 3.5 0 0 0 7 0v-6A3.5 3.5 0 0 0 12 2z" +
          "M5.5 11h1.8a4.7 4.7 0 0 0 9.4 0h1.8a6.5 6.5 0 0 1-5.6 6.4V20h3v2h-7.8v-2h3v-2.6A6.5 6.5 0 0 1 5.5 11z"

var entries = {
    "fallback": { path: "M12 7a5 5 0 1 1 0 10a5 5 0 1 1 0-10z", stroke: false },

    // Shapes
    "circle": { path: ring, stroke: true },
    "circle.fill": { path: circle, stroke: false },
    "checkmark.circle.fill": { path: circle + check, stroke: false },
    "checkmark.circle": { path: ring + "M7 12.5l3.2 3.2L17 9", stroke: true },
    "checkmark.square.fill": { path: square + check, stroke: false },
    "checkmark": { glyph: "\u2713" },
    "xmark.circle.fill": { path: circle + "M8.6 7.2L12 10.6l3.4-3.4 1.4 1.4-3.4 3.4 3.4 3.4-1.4 1.4-3.4-3.4" +
                                 "-3.4 3.4-1.4-1.4 3.4-3.4-3.4-3.4z", stroke: false },
    "xmark": { glyph: "\u2715" },
    "plus": { path: "M12 4v16M4 12h16", stroke: true },
    "stop.fill": { path: "M6 6h12v12H6z", stroke: false },
    "stop.circle.fill": { path: circle + "M8.5 8.5h7v7h-7z", stroke: false },
    "number.square.fill": { path: square +
                                  "M9.5 6.5l-.4 3H7v1.8h1.9l-.3 2.4H7v1.8h1.4l-.4 2.9h1.8l.4-2.9h2.4l-.4 2.9h1.8" +
                                  "l.4-2.9H17v-1.8h-1.9l.3-2.4H17V9.5h-1.4l.4-3h-1.8l-.4 3h-2.4l.4-3z" +
                                  "M10.9 11.3h2.4l-.3 2.4h-2.4z", stroke: false },
    "line.3.horizontal": { path: "M4 6h16M4 12h16M4 18h16", stroke: true },
    "list.bullet": { path: "M4 5h2.5v2.5H4zM4 10.75h2.5v2.5H4zM4 16.5h2.5V19H4zM9 5.25h11v2H9zM9 11h11v2H9z" +
                           "M9 16.75h11v2H9z", stroke: false },
    "checklist": { path: "M3 6.5l1.8 1.8L8 5M3 12.5l1.8 1.8L8 11M3 18.5l1.8 1.8L8 17M11 7h10M11 13h10M11 19h10",
                   stroke: true },

    // Letters and numbers in circles
    "g.circle.fill": { letter: "G", filled: true },
    "y.circle.fill": { letter: "Y", filled: true },
    "1.circle.fill": { letter: "1", filled: true },
    "2.circle.fill": { letter: "2", filled: true },
    "3.circle.fill": { letter: "3", filled: true },
    "4.circle.fill": { letter: "4", filled: true },
    "questionmark.circle": { letter: "?", filled: false },
    "questionmark.circle.fill": { letter: "?", filled: true },
    "info.circle": { letter: "i", filled: false },
    "exclamationmark.circle": { letter: "!", filled: false },
    "command.circle.fill": { letter: "\u2318", filled: true },
    "mic.circle.fill": { path: circle + "M12 5.5a2 2 0 0 0-2 2v4a2 2 0 0 0 4 0v-4a2 2 0 0 0-2-2z" +
                               "M8 11h1.3a2.7 2.7 0 0 0 5.4 0H16a4 4 0 0 1-3.3 3.9V17h-1.4v-2.1A4 4 0 0 1 8 11z",
                        stroke: false },

    // Arrows and chevrons
    "chevron.right": { path: "M9 5l7 7-7 7", stroke: true },
    "chevron.left": { path: "M15 5l-7 7 7 7", stroke: true },
    "arrow.right": { path: "M4 12h15M13 6l6 6-6 6", stroke: true },
    "arrow.up.right": { path: "M7 17L17 7M9 7h8v8", stroke: true },
    "arrow.counterclockwise": { path: "M5 12a7 7 0 1 0 2.1-5M5 3v4.5h4.5", stroke: true },
    "square.and.arrow.up": { path: "M8 10H6v10h12V10h-2M12 3v11M8.5 6.5L12 3l3.5 3.5", stroke: true },
    "square.and.arrow.down": { path: "M8 10H6v10h12V10h-2M12 3v11M8.5 10.5L12 14l3.5-3.5", stroke: true },
    "rectangle.portrait.and.arrow.right": { path: "M13 4H6v16h7M10 12h11M17 8l4 4-4 4", stroke: true },
    "chevron.left.forwardslash.chevron.right": { path: "M8 7l-5 5 5 5M16 7l5 5-5 5M14 4l-4 16", stroke: true },
    "curlybraces": { glyph: "{ }" },

    // Communication
    "envelope.fill": { path: "M3 5h18a1 1 0 0 1 1 1v.5l-10 6.2L2 6.5V6a1 1 0 0 1 1-1z" +
                             "M2 8.8l10 6.2 10-6.2V18a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1z", stroke: false },
    "message.fill": { path: "M12 3c5.5 0 10 3.6 10 8s-4.5 8-10 8c-1 0-2-.1-2.9-.4L4 21l1.4-4.1C3.3 15.4 2 13.3 2 11" +
                            "c0-4.4 4.5-8 10-8z", stroke: false },
    "message.badge.filled.fill": "message.fill",
    "bubble.left.fill": { path: bubble, stroke: false },
    "bubble.left.and.bubble.right.fill": { path: "M3 2h11a2 2 0 0 1 2 2v6a2 2 0 0 1-2 2H8l-4 3.2V12H3a2 2 0 0 1-2-2V4" +
                                                 "a2 2 0 0 1 2-2zM18 7.5h3a2 2 0 0 1 2 2v6a2 2 0 0 1-2 2h-1v3.2L16 17.5h-5" +
                                                 "a2 2 0 0 1-2-2v-2h5a4 4 0 0 0 4-4z", stroke: false },
    "bubble.left.and.bubble.right": { path: "M3 2.5h11a1.5 1.5 0 0 1 1.5 1.5v6a1.5 1.5 0 0 1-1.5 1.5H8l-3.5 3v-3H3" +
                                            "A1.5 1.5 0 0 1 1.5 10V4A1.5 1.5 0 0 1 3 2.5zM18.5 8H21a1.5 1.5 0 0 1 1.5 1.5" +
                                            "v6A1.5 1.5 0 0 1 21 17h-1.5v3l-3.5-3h-5a1.5 1.5 0 0 1-1.5-1.5V14",
                                      stroke: true },
    "quote.bubble.fill": { path: bubble +
                                 "M7.5 7h3v3l-1.5 3H7.5l1-3h-1zM13.5 7h3v3l-1.5 3h-1.5l1-3h-1z", stroke: false },
    "paperplane.fill": { path: "M2 11L22 3l-6 18-4.5-7.5zM11.5 13.5L22 3", stroke: false },
    "person.fill": { path: "M12 3a4 4 0 1 1 0 8a4 4 0 1 1 0-8zM4 21c0-4.4 3.6-7.5 8-7.5s8 3.1 8 7.5z", stroke: false },
    "person.2": { path: "M9 4a3.5 3.5 0 1 1 0 7a3.5 3.5 0 1 1 0-7zM2.5 20c0-3.8 2.9-6.5 6.5-6.5s6.5 2.7 6.5 6.5z" +
                        "M16.5 5a3 3 0 1 1 0 6M17.5 13.6c2.5.5 4 2.8 4 5.9", stroke: true },
    "person.3.fill": { path: "M12 3a3.3 3.3 0 1 1 0 6.6a3.3 3.3 0 1 1 0-6.6zM6 20c0-3.6 2.7-6.2 6-6.2s6 2.6 6 6.2z" +
                             "M5 6a2.5 2.5 0 1 1 0 5a2.5 2.5 0 1 1 0-5zM19 6a2.5 2.5 0 1 1 0 5a2.5 2.5 0 1 1 0-5z" +
                             "M1 18c0-2.7 1.7-4.7 4-4.7.6 0 1.1.1 1.6.3A7.8 7.8 0 0 0 4.4 18zM23 18c0-2.7-1.7-4.7-4-4.7" +
                             "-.6 0-1.1.1-1.6.3a7.8 7.8 0 0 1 2.2 4.4z", stroke: false },
    "brain.head.profile": "person.fill",

    // Documents and writing
    "doc.text.fill": { path: "M6 2h8l5 5v14a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V3a1 1 0 0 1 1-1zM8 11h8v1.5H8zM8 14.5h8v1.5" +
                             "H8zM8 18h5v1.5H8z", stroke: false },
    "doc.text": { path: "M6 2.5h8l4.5 4.5v14.5h-13zM9 12h6M9 15.5h6M9 19h4M14 2.5V7h4.5", stroke: true },
    "doc.richtext": "doc.text",
    "doc.on.doc": { path: "M8 7h10v14H8zM5 17V3h10", stroke: true },
    "doc.on.doc.fill": { path: "M8 6h10a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1H8a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1z" +
                               "M4 16V3a1 1 0 0 1 1-1h10v2H6v12z", stroke: false },
    "note.text": { path: "M4 3h16v18H4zM8 8h8M8 12h8M8 16h5", stroke: true },
    "pencil": { path: "M15.5 4.5l4 4L9 19l-5 1 1-5zM13 7l4 4", stroke: true },
    "trash": { path: "M4 6.5h16M9.5 6.5V4h5v2.5M6.5 6.5l1 14h9l1-14M10 10v7M14 10v7", stroke: true },
    "text.book.closed": { path: "M6 3h13v18H6a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2zM4 17a2 2 0 0 1 2-2h13M9 7h6M9 10h6",
                          stroke: true },
    "text.badge.star": { glyph: "\u2605" },
    "chart.bar.doc.horizontal": { path: "M5 2.5h14v19H5zM8 7h5M8 11h8M8 15h3", stroke: true },
    "ticket.fill": { path: "M2 6h20v4a2 2 0 0 0 0 4v4H2v-4a2 2 0 0 0 0-4z", stroke: false },
    "paintbrush.fill": { path: "M20.5 2.5c.8.8-5.5 8.8-7.6 10.9l-2.3-2.3C12.7 9 19.7 1.7 20.5 2.5z" +
                               "M9.6 12.2l2.2 2.2c-.3 2.7-2.4 4.6-5.3 4.6H3c1.4-1 1.5-2.1 1.6-3.3.2-2.2 2.4-4 5-3.5z",
                         stroke: false },

    // Devices and tools
    "mic.fill": { path: mic, stroke: false },
    "mic.slash.fill": { path: mic + "M3.4 2l19.2 19.2-1.4 1.4L2 3.4z", stroke: false },
    "waveform": { path: "M3 10v4M7 6v12M11 3v18M15 7v10M19 10v4", stroke: true },
    "keyboard": { path: "M2.5 6h19v12h-19zM6 9.5h1M9.5 9.5h1M13 9.5h1M16.5 9.5h1M6 12.5h1M17 12.5h1M8 15h8",
                  stroke: true },
    "cpu": { path: "M7 7h10v10H7zM10 10h4v4h-4zM9.5 3v4M14.5 3v4M9.5 17v4M14.5 17v4M3 9.5h4M3 14.5h4M17 9.5h4M17 14.5h4",
             stroke: true },
    "gear": { glyph: "\u2699" },
    "gearshape.fill": "gear",
    "hammer.fill": { glyph: "\u2692" },
    "cursorarrow.click": { path: "M9 8l10 4-4.5 1.5L13 18zM5 3.5l1.5 2M2.5 8h2.5M3.5 12.5l2-1.5M9 2.5v2.5", stroke: true },
    "cursorarrow.click.2": "cursorarrow.click",
    "magnifyingglass": { path: "M10.5 3.5a7 7 0 1 1 0 14a7 7 0 1 1 0-14zM15.5 15.5l5.5 5.5", stroke: true },
    "eye.fill": { path: "M12 5c5 0 9 4.5 10.5 7C21 14.5 17 19 12 19S3 14.5 1.5 12C3 9.5 7 5 12 5z" +
                        "M12 8.5a3.5 3.5 0 1 1 0 7a3.5 3.5 0 1 1 0-7z", stroke: false },
    "lightbulb": { path: "M9 18h6M10 21h4M12 3a6 6 0 0 1 3.5 10.9c-.3.3-.5.7-.5 1.1v.5H9V15c0-.4-.2-.8-.5-1.1" +
                         "A6 6 0 0 1 12 3z", stroke: true },
    "lightbulb.fill": { path: "M12 2a6.5 6.5 0 0 1 3.9 11.7c-.4.3-.6.8-.6 1.3v1H8.7v-1c0-.5-.2-1-.6-1.3A6.5 6.5 0 0 1" +
                              " 12 2zM8.7 17.5h6.6V19H8.7zM10 20.5h4V22h-4z", stroke: false },
    "clock": { path: ring + "M12 6.5V12l3.5 2", stroke: true },
    "clock.badge.exclamationmark": { path: "M11 3.5a8.5 8.5 0 1 0 8.4 9.8M11 7.5V12l3 1.8M19 3v5M19 10.5v.5",
                                     stroke: true },
    "calendar.badge.clock": { path: "M3.5 5h17v15.5h-17zM3.5 10h17M8 2.5v5M16 2.5v5", stroke: true },
    "trophy.fill": { path: "M7 3h10v2h4v3a4 4 0 0 1-4 4h-.4A5 5 0 0 1 13 15.4V19h3v2H8v-2h3v-3.6A5 5 0 0 1 7.4 12H7" +
                           "a4 4 0 0 1-4-4V5h4zM5 7v1a2 2 0 0 0 2 2V7zM19 7h-2v3a2 2 0 0 0 2-2z", stroke: false },
    "briefcase.fill": { path: "M9 3h6a2 2 0 0 1 2 2v2h3a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V9a2 2 0 0 1 2-2h3" +
                              "V5a2 2 0 0 1 2-2zM9 5v2h6V5z", stroke: false },
    "cube.fill": { path: "M12 2l9 5v10l-9 5-9-5V7zM12 4.3L5.3 8 12 11.7 18.7 8z", stroke: false },
    "house": { path: "M3 11l9-8 9 8M5.5 9v12h13V9M10 21v-6h4v6", stroke: true },
    "globe": { path: ring + "M2.5 12h19M12 2.5c2.7 2.6 4 5.8 4 9.5s-1.3 6.9-4 9.5M12 2.5c-2.7 2.6-4 5.8-4 9.5" +
                     "s1.3 6.9 4 9.5", stroke: true },

    // Security
    "lock.fill": { path: "M7 10V7a5 5 0 0 1 10 0v3h1a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V11a1 1 0 0 1 1-1z" +
                         "M9 10h6V7a3 3 0 0 0-6 0z", stroke: false },
    "shield.fill": { path: shield, stroke: false },
    "lock.shield": { path: "M12 2.5l7.5 2.8V11c0 4.6-3.2 8.7-7.5 10.2C7.7 19.7 4.5 15.6 4.5 11V5.3zM9.5 11V9.5a2.5 2.5 0" +
                           " 0 1 5 0V11M8.5 11h7v5h-7z", stroke: true },
    "lock.shield.fill": { path: shield + "M9.5 10.5V9.5a2.5 2.5 0 0 1 5 0v1h.8" +
                                "v5.5H8.7v-5.5zM10.9 10.5h2.2v-1a1.1 1.1 0 0 0-2.2 0z", stroke: false },
    "checkmark.shield.fill": { path: shield + "M10.8 15.6l-3.8-3.8 1.4-1.4 2.4" +
                                     " 2.4 4.8-4.8 1.4 1.4z", stroke: false },
    "exclamationmark.shield.fill": { path: shield + "M11 6.5h2v7h-2zM11 15.5h2" +
                                           "v2h-2z", stroke: false },
    "exclamationmark.triangle": { path: "M12 3L2 20.5h20zM12 9.5v5M12 17v.5", stroke: true },
    "exclamationmark.triangle.fill": { path: "M12 2L1 21h22zM11 9h2v6h-2zM11 16.5h2v2h-2z", stroke: false },

    // Cloud and magic
    "icloud.slash": { path: "M7 18.5h10.5a3.5 3.5 0 0 0 .9-6.9A6 6 0 0 0 7.1 9.4 4.5 4.5 0 0 0 7 18.5zM3 3l18 18",
                      stroke: true },
    "bolt.horizontal.icloud.fill": { path: "M6.5 19h11a4 4 0 0 0 1-7.9A6.5 6.5 0 0 0 6.3 9 5 5 0 0 0 6.5 19z" +
                                           "M12.5 8.5L9 13.5h2.5l-1 4 3.5-5h-2.5z", stroke: false },
    "sparkles": { glyph: "\u2726" },
    "wand.and.stars": { path: "M3 21L15 9M13 7l4 4M18 2l.7 1.8 1.8.7-1.8.7L18 7l-.7-1.8-1.8-.7 1.8-.7z" +
                              "M8 3l.5 1.3 1.3.5-1.3.5L8 6.6l-.5-1.3-1.3-.5 1.3-.5zM20 12l.5 1.3 1.3.5-1.3.5-.5 1.3" +
                              "-.5-1.3-1.3-.5 1.3-.5z", stroke: true },
    "wand.and.rays.inverse": "wand.and.stars",

    // Brand stand-ins (no logos of others in the bundle)
    "bird.fill": { glyph: "\u2726" },
    "elephant": "note.text",
}

// The catalogue key that draws `name`.
function resolve(name) {
    var key = String(name || "")
    while (key.length > 0) {
        var entry = entries[key]
        if (entry !== undefined) {
            return typeof entry === "string" ? resolve(entry) : key
        }
        var dot = key.lastIndexOf(".")
        key = dot > 0 ? key.substring(0, dot) : ""
    }
    return "fallback"
}

function lookup(name) {
    return entries[resolve(name)]
}
