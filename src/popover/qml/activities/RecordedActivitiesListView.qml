pragma ComponentBehavior: Bound
import QtQuick
import Kelvora.Ui
import Kelvora.Popover

// The selected day's activities: applications, expandable into windows, expandable into segments, each with a
// tri-state checkbox; below them "Hide Activities" and the button that logs the ticked segments. The rows are one
// ListView over the flattened tree, so only the rows in sight have delegates, and they are reused while scrolling.
// A tick changes values in place: delegates stay.
Column {
    id: root
    required property ActivitiesModel model
    property bool isDisabled: false
    property string logButtonText
    property string logButtonIcon
    property bool isLogButtonSpinning: false
    // The list and its footer stay within this; the rows scroll, and at least a few of them show.
    property real maximumHeight: Infinity
    signal toggleSelection(var index)   // the tree row's QModelIndex
    signal hideActivities()
    signal logSelected()

    readonly property alias listView: list

    ActivitiesListModel {
        id: rows
        sourceModel: root.model
    }

    ListView {
        id: list
        objectName: "activitiesList"
        width: parent.width
        height: Math.min(400, contentHeight + topMargin + bottomMargin,
                         Math.max(3 * (DesignTokens.rowHeight + spacing) + topMargin + bottomMargin,
                                  root.maximumHeight - footer.height))
        topMargin: DesignTokens.spacing2XL
        bottomMargin: DesignTokens.spacing2XL
        leftMargin: DesignTokens.spacing2XL
        rightMargin: DesignTokens.spacing2XL
        spacing: DesignTokens.spacingXS
        clip: true
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        model: rows

        // The keyboard, as in any tree: Up and Down move; Right expands, or moves to the first child; Left
        // collapses, or moves to the parent; Space ticks; Return expands or collapses.
        activeFocusOnTab: true
        Accessible.role: Accessible.Tree
        Accessible.name: "Recorded activities"
        // Rows that came after the list was made leave it without a current row: the first one becomes it.
        onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
        Keys.onRightPressed: {
            const row = currentItem
            if (row && row.isExpandable && row.expanded && currentIndex + 1 < count)
                currentIndex = currentIndex + 1
            else
                expand(row, true)
        }
        Keys.onLeftPressed: {
            const row = currentItem
            if (row && row.isExpandable && row.expanded)
                expand(row, false)
            else if (row && row.depth > 0)
                currentIndex = parentRow(currentIndex, row.depth)
        }
        Keys.onReturnPressed: expand(currentItem, undefined)
        Keys.onEnterPressed: expand(currentItem, undefined)
        Keys.onSpacePressed: tick(currentItem)
        // row: an ActivityRow; expanded: what it should become (undefined: the other state).
        function expand(row, expanded) {
            if (row && row.isExpandable && row.expanded !== expanded)
                rows.toggleExpanded(row.index)
        }
        // The nearest row above at a lower depth (rows off screen have no delegate to ask: the tree tells).
        function parentRow(index, depth) {
            for (let i = index - 1; i >= 0; --i) {
                let d = 0
                for (let p = rows.sourceIndex(i).parent; p.valid; p = p.parent)
                    ++d
                if (d < depth)
                    return i
            }
            return index
        }
        function tick(row) {
            if (row && row.hasCheckbox)
                root.toggleSelection(rows.sourceIndex(row.index))
        }

        delegate: ActivityRow {
            id: row
            required property int index
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            // The current row holds the focus inside the list, so a screen reader follows it.
            focus: ListView.isCurrentItem
            isKeyboardCurrent: ListView.isCurrentItem && ListView.view.activeFocus
            onTapped: rows.toggleExpanded(row.index)
            onCheckboxClicked: root.toggleSelection(rows.sourceIndex(row.index))
        }

        // A thin bar on the right while there is more to scroll.
        Rectangle {
            visible: list.contentHeight + list.topMargin + list.bottomMargin > list.height
            anchors.right: parent.right
            anchors.rightMargin: DesignTokens.spacingXS
            width: DesignTokens.scrollBarWidth
            radius: width / 2
            color: DesignTokens.whiteTextInactive
            opacity: list.moving ? 0.8 : 0.3
            y: list.visibleArea.yPosition * list.height
            height: list.visibleArea.heightRatio * list.height
        }
    }

    Item {
        id: footer
        width: parent.width
        height: button.implicitHeight + 16

        TextLink {
            id: hideLink
            objectName: "hideActivitiesLink"
            anchors { left: parent.left; leftMargin: DesignTokens.spacing2XL; verticalCenter: parent.verticalCenter }
            text: "Hide Activities"
            color: hovered ? DesignTokens.whiteText : DesignTokens.whiteTextInactive
            font: DesignTokens.bodyS
            iconName: "icon-arrow-drop-down"
            iconColor: DesignTokens.whiteTextInactive
            underlinesOnHover: false
            onClicked: root.hideActivities()
        }
        StartMyDayButton {
            id: button
            objectName: "logSelectedButton"
            anchors { right: parent.right; rightMargin: DesignTokens.spacing2XL; verticalCenter: parent.verticalCenter }
            customText: root.logButtonText !== "" ? root.logButtonText : "Log Selected"
            customIcon: root.logButtonIcon !== "" ? root.logButtonIcon : "icon-backup"
            // Only sending waits for a tick; the list can always be hidden again.
            opacity: root.isDisabled ? 0.3 : 1
            enabled: !root.isDisabled
            isSpinning: root.isLogButtonSpinning
            onClicked: root.logSelected()
        }
    }
}
