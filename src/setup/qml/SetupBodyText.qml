import QtQuick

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

    HoverHandler {
        enabled: body.link !== ""
        cursorShape: body.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
