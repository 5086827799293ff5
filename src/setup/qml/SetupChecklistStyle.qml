pragma Singleton
import QtQuick
import Kelvora.Ui

// The setup checklist's colours and text styles, built on the design tokens.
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

    readonly property real tracking: -0.35
    function font(size, weight) {
        return Qt.font({ pixelSize: size, weight: weight, letterSpacing: tracking })
    }
    readonly property font titleFont: font(18, Font.DemiBold)
    readonly property font bodyFont: font(13, Font.Normal)
    readonly property font rowTitleFont: Qt.font({ pixelSize: 14, weight: Font.DemiBold })
    readonly property font rowTitleRegularFont: Qt.font({ pixelSize: 14, weight: Font.Normal })

    // Lines set at a wanted height: what the font's own line height lacks of it, never negative.
    function extraLeading(wantedLineHeight, fontLineHeight) { return Math.max(0, wantedLineHeight - fontLineHeight) }

    // The open-at-login row's link: handled inside the checklist, never handed to the desktop.
    readonly property string loginItemsActionURL: "kelvora-setup-checklist://open-login-items"

    readonly property int switchDuration: 150
}
