import QtQuick
import QtQuick.Templates as T
import QtQuick.Window

// A whole screen that scrolls once it is taller than its window: a thin bar at the right edge shows that there is
// more, and the keyboard focus moving to a control out of sight brings the control into view.
Flickable {
    id: scroller
    interactive: contentHeight > height
    boundsBehavior: Flickable.StopAtBounds
    clip: interactive
    // How far the bar keeps from the top and bottom edges: clear of the window's rounded corners.
    property real cueInset: DesignTokens.radiusL

    T.ScrollIndicator.vertical: T.ScrollIndicator {
        id: cue
        objectName: "screenScrollCue"
        visible: scroller.interactive && cue.size < 1
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        rightPadding: DesignTokens.spacingXS
        topPadding: scroller.cueInset
        bottomPadding: scroller.cueInset
        // Seen on the dark panel and on the white cards alike; brighter while the screen moves.
        contentItem: Rectangle {
            implicitWidth: DesignTokens.scrollBarWidth
            radius: width / 2
            color: DesignTokens.accentSecondary
            opacity: cue.active ? 0.9 : 0.6
        }
    }

    Connections {
        target: scroller.Window.window
        enabled: scroller.interactive
        function onActiveFocusItemChanged() { scroller.reveal(scroller.Window.window.activeFocusItem) }
    }

    // Scrolls the least that shows the item with its focus ring, as far as the views it sits in show it.
    function reveal(item) {
        if (!item)
            return
        const ring = DesignTokens.focusRingGap + DesignTokens.focusRingWidth
        const content = scroller.contentItem
        let top = item.mapToItem(content, 0, -ring).y
        let bottom = item.mapToItem(content, 0, item.height + ring).y
        let a = item.parent
        for (; a && a !== content; a = a.parent) {
            if (a.clip) {
                top = Math.max(top, a.mapToItem(content, 0, 0).y)
                bottom = Math.max(top, Math.min(bottom, a.mapToItem(content, 0, a.height).y))
            }
        }
        if (a !== content)
            return
        if (bottom > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(bottom - scroller.height, scroller.contentHeight - scroller.height)
        if (top < scroller.contentY)
            scroller.contentY = Math.max(0, top)
    }
}
