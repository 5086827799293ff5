pragma Singleton
import QtQuick
import Kelvora.Ui

// The setup checklist's colours, sizes and text styles, built on the design tokens.
QtObject {
    readonly property color mutedWhite: DesignTokens.withOpacity(DesignTokens.whiteText, 0.5)
    readonly property color border: DesignTokens.withOpacity(DesignTokens.whiteText, 0.3)
    readonly property color rowFill: DesignTokens.withOpacity(DesignTokens.whiteText, 0.05)
    readonly property color tileFill: DesignTokens.datePillPastBg
    readonly property color closeFill: DesignTokens.datePillPastBg
    readonly property color closeHoverFill: DesignTokens.datePillPastHoverBg
    readonly property color done: DesignTokens.accentGreen
    readonly property color attention: DesignTokens.pendingDotOrange
    readonly property color button: DesignTokens.startButtonHover
    readonly property color switchOff: DesignTokens.black

    // The tile's and the row's fill for a row tone ("toDo", "done", "attention").
    function tileColor(tone) { return tone === "done" ? done : tone === "attention" ? attention : tileFill }
    function rowColor(tone) {
        return tone === "done" ? DesignTokens.withOpacity(done, 0.2)
             : tone === "attention" ? DesignTokens.withOpacity(attention, 0.2) : rowFill
    }
    function toneLabel(tone) { return tone === "done" ? "Done" : tone === "attention" ? "Needs attention" : "To do" }

    // ---- Sizes
    readonly property real cardPadding: 30
    readonly property real cardRadius: 24
    readonly property real stepsWidth: 500        // the steps' column and each row in it
    readonly property real symbolWidth: 34.4858   // the mark in the header, 50 high
    readonly property real tileSize: 40           // a row's icon tile
    readonly property real rowIconSize: 24
    readonly property real rowTitleHeight: 21
    readonly property real knobSize: 20           // the switch's knob

    readonly property real tracking: -0.35
    function font(size, weight) {
        return Qt.font({ pixelSize: size, weight: weight, letterSpacing: tracking })
    }
    readonly property font titleFont: font(DesignTokens.fontSizeXL, Font.DemiBold)
    readonly property font bodyFont: font(DesignTokens.fontSizeS, Font.Normal)
    readonly property font rowTitleFont: DesignTokens.style(DesignTokens.fontSizeM, Font.DemiBold)
    readonly property font rowTitleRegularFont: DesignTokens.style(DesignTokens.fontSizeM, Font.Normal)

    // Lines set at a wanted height: what the font's own line height lacks of it, never negative.
    function extraLeading(wantedLineHeight, fontLineHeight) { return Math.max(0, wantedLineHeight - fontLineHeight) }

    // The open-at-login row's link: handled inside the checklist, never handed to the desktop.
    readonly property string loginItemsActionURL: "kelvora-setup-checklist://open-login-items"

    readonly property int switchDuration: 150
}
