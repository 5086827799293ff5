pragma Singleton
import QtQuick

// Colours, sizes, gradients, shadows and text styles shared by every screen. Sizes are logical pixels.
QtObject {
    function rgb(r, g, b, a) { return Qt.rgba(r / 255, g / 255, b / 255, a === undefined ? 1 : a) }

    // ---- Colours
    readonly property color panelBackground: rgb(1, 40, 60, 0.9)
    readonly property color button: rgb(2, 132, 199)
    readonly property color buttonHover: rgb(0, 110, 167)
    readonly property color buttonActive: rgb(0, 110, 167)
    readonly property color buttonDisabled: rgb(200, 200, 200)
    readonly property color buttonDisabledContent: Qt.rgba(1, 1, 1, 0.7)
    readonly property color startButton: rgb(16, 185, 129)
    readonly property color accentGreen: rgb(16, 185, 129)
    readonly property color checkboxChecked: rgb(16, 185, 129)
    readonly property color startButtonHover: rgb(5, 150, 105)
    readonly property color startButtonActive: rgb(5, 150, 105)
    readonly property color pauseButton: rgb(225, 29, 72)
    readonly property color pauseButtonHover: rgb(190, 18, 60)
    readonly property color pauseButtonActive: rgb(190, 18, 60)
    readonly property color primaryText: rgb(15, 23, 42)
    // Small text on the light card: dark enough for 4.5:1 where the card is greyest (its top, about #ccd3d7).
    readonly property color mutedText: rgb(15, 23, 42, 0.65)
    readonly property color extraMutedText: mutedText
    readonly property color whiteText: "white"
    readonly property color black: "black"
    readonly property color borderSubtle: Qt.rgba(1, 1, 1, 0.04)
    readonly property color whiteTextInactive: Qt.rgba(1, 1, 1, 0.7)
    readonly property color accentSecondary: rgb(148, 163, 184)
    readonly property color brandPrimary: rgb(30, 41, 59)
    readonly property color datePillPastBg: Qt.rgba(1, 1, 1, 0.1)
    readonly property color datePillPastHoverBg: Qt.rgba(1, 1, 1, 0.2)
    readonly property color datePillBorderSubtle: Qt.rgba(1, 1, 1, 0.1)
    readonly property color datePillFutureBorder: Qt.rgba(1, 1, 1, 0.27)
    readonly property color currentDayGlow: Qt.rgba(1, 1, 1, 0.9)
    readonly property color monthSwitcherBg: Qt.rgba(0, 0, 0, 0.2)
    readonly property color pendingDotOrange: rgb(249, 115, 22)
    readonly property color alreadyLoggedPillText: rgb(249, 115, 22)
    readonly property color alreadyLoggedPillBg: rgb(249, 115, 22, 0.1)
    readonly property color toggleActiveBorder: Qt.rgba(1, 1, 1, 0.6)
    readonly property color greyscaleG1: rgb(244, 246, 248)
    readonly property color greyscaleG2: rgb(234, 237, 241)
    readonly property color activityRowHover: rgb(16, 185, 129, 0.1)
    readonly property color activityRowLogged: rgb(16, 185, 129, 0.1)
    readonly property color checkboxBorder: Qt.rgba(1, 1, 1, 0.5)
    readonly property color checkboxBorderHover: Qt.rgba(1, 1, 1, 0.7)

    // The keyboard focus ring: a light blue that stands out on the dark panel and on the white cards alike.
    readonly property color focusRing: rgb(56, 189, 248)

    // A colour at a fraction of its own opacity.
    function withOpacity(c, opacity) { return Qt.rgba(c.r, c.g, c.b, c.a * opacity) }

    // ---- Geometry: the sizes more than one screen or control uses.
    readonly property real popoverWidth: 500
    readonly property real screenPadding: 15      // the screens' left and right margin
    readonly property real controlHeight: 40      // buttons, and the icon-only buttons' square
    readonly property real rowHeight: 36          // activity rows and menu entries
    readonly property real avatarSize: 30
    readonly property real smallButtonSize: 24    // close buttons inside cards and banners
    readonly property real iconXS: 10             // checkmarks and chevrons inside small boxes
    readonly property real iconS: 16              // checkboxes, expand arrows, the recording dot
    readonly property real iconM: 20              // icons next to text
    readonly property real iconL: 40              // a card's illustration
    readonly property real radiusS: 4             // date pills, checkboxes, bars
    readonly property real radiusM: 8             // rows, menu entries, hover fills
    readonly property real radiusL: 16            // the panel, cards and buttons
    readonly property real focusRingWidth: 2
    readonly property real focusRingGap: 2        // between a control and its focus ring
    readonly property real menuWidth: 250
    readonly property real hairline: 1            // borders and separators
    readonly property real treeIndent: 24         // each level of the activity tree
    readonly property real datePillSize: 52       // a date pill's height, and its width in the month
    readonly property real datePillWeekWidth: 57  // a date pill's width in the week
    readonly property real dotS: 6                // the pending dot on a date pill
    readonly property real dotM: 8                // legend dots and the progress bar's thickness
    readonly property real scrollBarWidth: 3
    // Spacings and paddings: a small scale, so neighbouring screens keep the same rhythm.
    readonly property real spacing2XS: 2
    readonly property real spacingXS: 4
    readonly property real spacingS: 6
    readonly property real spacingM: 8
    readonly property real spacingL: 10
    readonly property real spacingXL: 12
    readonly property real spacing2XL: 16
    readonly property real spacing3XL: 20

    // ---- Shadows: drawn as gradients and outlines (no layer effect, which the software renderer would pay for).
    readonly property color headerShadowColor: Qt.rgba(0, 0, 0, 0.25)
    readonly property color cardShadowColor: Qt.rgba(0, 0, 0, 0.12)
    readonly property real shadowRadius: 8
    readonly property real shadowOffsetY: 2

    // ---- Gradients. The top section's gradient runs from unit point (1, 0) to (0.48697, 1.40954) of its box.
    readonly property color primarySectionStart: rgb(4, 71, 61)
    readonly property color primarySectionRecordingStart: rgb(97, 20, 46)
    readonly property color primarySectionEnd: Qt.rgba(0, 0, 0, 0.05)
    readonly property point primarySectionFrom: Qt.point(1, 0)
    readonly property point primarySectionTo: Qt.point(0.48697, 1.40954)
    // Stop positions of the top section's two colours. pixelBased: the dark band ends 140 down whatever the
    // section's height.
    function primarySectionStops(height, pixelBased) {
        if (!pixelBased)
            return [0.0746, 0.5163]
        return [0, height > 0 ? Math.min(1, 140 / height) : 0.5163]
    }
    // The white card: white at 0.8 at 0.44207 to white at 0.81459, top to bottom.
    readonly property color whiteCardTop: Qt.rgba(1, 1, 1, 0.8)
    readonly property color whiteCardBottom: "white"
    readonly property real whiteCardTopStop: 0.44207
    readonly property real whiteCardBottomStop: 0.81459

    // ---- Text styles (the desktop's UI font: a font without a family is the application's)
    // The type scale, in pixels.
    readonly property int fontSizeXL: 18
    readonly property int fontSizeL: 16
    readonly property int fontSizeM: 14
    readonly property int fontSizeS: 13
    readonly property int fontSizeXS: 12
    readonly property int fontSize2XS: 11
    function style(size, weight) { return Qt.font({ pixelSize: size, weight: weight }) }
    readonly property font titleXL: style(fontSizeXL, Font.Bold)
    readonly property font titleL: style(fontSizeL, Font.DemiBold)
    readonly property font titleLMedium: style(fontSizeL, Font.Medium)
    readonly property font bodyM: style(fontSizeM, Font.DemiBold)
    readonly property font bodyMRegular: style(fontSizeM, Font.Normal)
    readonly property font bodyS: style(fontSizeS, Font.Normal)
    readonly property font bodyXS: style(fontSizeXS, Font.Medium)
    readonly property font bodyXSRegular: style(fontSizeXS, Font.Normal)
    readonly property font bodyXXSSemibold: style(fontSize2XS, Font.DemiBold)
    readonly property font bodyXXSRegular: style(fontSize2XS, Font.Normal)
    // Titles and most labels are set 0.2 tighter.
    readonly property real tightTracking: -0.2
    function tight(f) {
        return Qt.font({ family: f.family, pixelSize: f.pixelSize, weight: f.weight, letterSpacing: tightTracking })
    }

    // ---- Button colours. base: the button's own colour (undefined: the standard blue).
    function primaryButtonColor(base, pressed, hovered, disabled) {
        if (disabled)
            return buttonDisabled
        if (base === undefined || Qt.colorEqual(base, button))
            return pressed ? buttonActive : hovered ? buttonHover : button
        if (Qt.colorEqual(base, accentGreen))
            return pressed ? startButtonActive : hovered ? startButtonHover : base
        return pressed ? withOpacity(base, 0.8) : hovered ? withOpacity(base, 0.9) : base
    }
    // The start/pause button also knows the pause colours.
    function startMyDayButtonColor(base, pressed, hovered, disabled) {
        if (!disabled && Qt.colorEqual(base, pauseButton))
            return pressed ? pauseButtonActive : hovered ? pauseButtonHover : base
        return primaryButtonColor(base, pressed, hovered, disabled)
    }
    // Press changes animate over 0.1 s, hover changes over 0.15 s (ease in and out).
    readonly property int pressDuration: 100
    readonly property int hoverDuration: 150
}
