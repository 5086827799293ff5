import QtQuick
import Kelvora.Ui

// The checklist's body text: 13 regular, muted, lines 20 high with the glyphs centred in each. With `link` set,
// the words of the link follow the text and activate `url`.
Text {
    id: body
    property real wantedLineHeight: 20
    property string plain
    property string link
    property string url

    readonly property real extraLeading: SetupChecklistStyle.extraLeading(wantedLineHeight, metrics.height)

    // Rich text only where a link needs it: plain text is never read as markup.
    function escaped(s) { return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;") }
    // A path ("~/.local", "/usr") stays on one line: a word joiner after each of its slashes.
    function unbroken(s) { return s.replace(/\/(?=\S)/g, "/\u2060") }

    text: link === "" ? unbroken(plain)
                      : unbroken(escaped(plain)) + "<a href=\"" + escaped(url) + "\">" + escaped(link) + "</a>"
    textFormat: link === "" ? Text.PlainText : Text.StyledText
    font: SetupChecklistStyle.bodyFont
    color: SetupChecklistStyle.mutedWhite
    linkColor: SetupChecklistStyle.done
    wrapMode: Text.Wrap
    lineHeightMode: Text.FixedHeight
    lineHeight: metrics.height + extraLeading
    // Fixed-height lines keep their glyphs at the top: move them down by half the extra, and take that back at
    // the bottom, so that n lines stay n × wantedLineHeight high.
    topPadding: extraLeading / 2
    bottomPadding: -extraLeading / 2

    FontMetrics { id: metrics; font: body.font }

    // With a link, the text is a stop for Tab: Return or Space follows the link, and a screen reader sees a link
    // named by its words. (A click gives a text no focus, so a focused text always got it from the keyboard.)
    readonly property bool hasLink: link !== ""
    activeFocusOnTab: hasLink
    Accessible.role: hasLink ? Accessible.Link : Accessible.StaticText
    Accessible.name: hasLink ? link : plain
    Accessible.description: hasLink ? plain : ""
    Accessible.onPressAction: if (body.hasLink) body.linkActivated(body.url)
    Keys.onReturnPressed: body.linkActivated(body.url)
    Keys.onEnterPressed: body.linkActivated(body.url)
    Keys.onSpacePressed: body.linkActivated(body.url)
    FocusRing {
        visible: body.activeFocus
        controlRadius: DesignTokens.radiusS
    }

    HoverHandler {
        enabled: body.link !== ""
        cursorShape: body.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
