pragma Singleton
import QtQuick

// The visual constants the screens share. Sizes are logical pixels (the points of the design);
// colours are the platform's standard named colours in their light appearance.
QtObject {
    // Platform palette
    readonly property color systemBlue: "#007AFF"
    readonly property color systemGreen: "#34C759"
    readonly property color systemOrange: "#FF9500"
    readonly property color systemPurple: "#AF52DE"
    readonly property color systemPink: "#FF2D55"
    readonly property color systemMint: "#00C7BE"
    readonly property color systemRed: "#FF3B30"
    readonly property color systemYellow: "#FFCC00"
    readonly property color systemCyan: "#32ADE6"
    readonly property color systemIndigo: "#5856D6"
    readonly property color systemGray: "#8E8E93"
    readonly property color primaryText: Qt.rgba(0, 0, 0, 0.85)
    readonly property color secondaryText: Qt.rgba(0.24, 0.24, 0.26, 0.6)
    readonly property color quaternaryStroke: Qt.rgba(0.24, 0.24, 0.26, 0.18)
    // No blur behind windows under X11 without a compositor: the material is a translucent fill.
    readonly property color ultraThinMaterial: Qt.rgba(1, 1, 1, 0.55)
    readonly property color windowBackground: "#ECECEC"
    // The overlay's dark card under its material.
    readonly property color overlayCard: Qt.rgba(0.11, 0.11, 0.13, 1)

    readonly property real loginCardMaxWidth: 440
    readonly property real buttonHeight: 48
    readonly property real controlCornerRadius: 12

    readonly property color accentBlue: systemBlue
    readonly property color privacyGreen: systemGreen
    readonly property color statBlue: systemBlue
    readonly property color statPurple: systemPurple
    readonly property color statGreen: systemGreen
    readonly property color statOrange: systemOrange
    readonly property color quickActionOrange: systemOrange
    readonly property color quickActionGreen: systemGreen
    readonly property color quickActionMint: systemMint
    readonly property color quickActionPink: systemPink

    readonly property font titleFont: Qt.font({ pixelSize: 28, weight: Font.Bold })
    readonly property font cardTitleFont: Qt.font({ pixelSize: 22, weight: Font.DemiBold })
    readonly property font sectionTitleFont: Qt.font({ pixelSize: 18, weight: Font.DemiBold })
    readonly property font subtitleFont: Qt.font({ pixelSize: 15, weight: Font.Normal })
    readonly property font headlineFont: Qt.font({ pixelSize: 16, weight: Font.DemiBold })
    readonly property font captionMediumFont: Qt.font({ pixelSize: 12, weight: Font.Medium })
    readonly property font captionFont: Qt.font({ pixelSize: 12, weight: Font.Normal })
    readonly property font smallCaptionFont: Qt.font({ pixelSize: 11, weight: Font.Normal })
    readonly property font microFont: Qt.font({ pixelSize: 10, weight: Font.Normal })
    // No rounded design of the system font here: the bold face stands in.
    readonly property font statNumberFont: Qt.font({ pixelSize: 32, weight: Font.Bold })
    readonly property font captionBoldFont: Qt.font({ pixelSize: 12, weight: Font.DemiBold })
    readonly property font shortcutChipFont: Qt.font({ family: "DejaVu Sans Mono", pixelSize: 10,
                                                       weight: Font.DemiBold })

    readonly property real spacingXS: 4
    readonly property real spacingS: 8
    readonly property real spacingM: 12
    readonly property real spacingL: 16
    readonly property real spacingXL: 20
    readonly property real spacingXXL: 24

    readonly property real radiusS: 6
    readonly property real radiusM: 10
    readonly property real radiusL: 12

    // Springs by response and damping fraction. A damped spring of fraction 0.7 overshoots by
    // about 5 % and settles after about 1.2 responses: Easing.OutBack with a small overshoot over
    // that time draws the same curve with a NumberAnimation.
    readonly property QtObject springAnimation: QtObject {
        readonly property real response: 0.3
        readonly property real dampingFraction: 0.7
        readonly property real blendDuration: 0
        readonly property int duration: 360
        readonly property int easingType: Easing.OutBack
        readonly property real overshoot: 0.8
    }
    readonly property QtObject quickSpringAnimation: QtObject {
        readonly property real response: 0.25
        readonly property real dampingFraction: 0.7
        readonly property real blendDuration: 0
        readonly property int duration: 300
        readonly property int easingType: Easing.OutBack
        readonly property real overshoot: 0.8
    }
    readonly property QtObject fadeAnimation: QtObject {
        readonly property int duration: 200
        readonly property int easingType: Easing.OutQuad
    }

    function withAlpha(base: color, alpha: real): color {
        return Qt.rgba(base.r, base.g, base.b, alpha)
    }
    // Stand-in for the ultra-thin material over the overlay's card: translucent with a
    // compositor, opaque without one.
    function overlayMaterial(translucent: bool, opacity: real): color {
        return withAlpha(overlayCard, translucent ? 0.72 * opacity : 1)
    }
}
