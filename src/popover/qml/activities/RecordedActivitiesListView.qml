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
        width: parent.width
        height: Math.min(400, contentHeight + topMargin + bottomMargin,
                         Math.max(3 * 40 + topMargin + bottomMargin, root.maximumHeight - footer.height))
        topMargin: 16
        bottomMargin: 16
        leftMargin: 16
        rightMargin: 16
        spacing: 4
        clip: true
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        model: rows

        delegate: Item {
            id: row
            required property int index
            required property int kind
            required property string name
            required property string durationText
            required property bool hasCheckbox
            required property int checkState
            required property bool allSynced
            required property bool expanded
            required property string alreadyLoggedText
            required property bool live
            required property int depth

            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            height: 36

            function toggleExpanded() { rows.toggleExpanded(row.index) }
            function toggleSelection() { root.toggleSelection(rows.sourceIndex(row.index)) }

            Loader {
                anchors.fill: parent
                sourceComponent: row.kind === ActivitiesModel.App ? appRow
                               : row.kind === ActivitiesModel.Process ? processRow : segmentRow
            }
            Component {
                id: appRow
                StyledAppGroupRow {
                    appName: row.name
                    depth: row.depth
                    durationText: row.durationText
                    hasCheckbox: row.hasCheckbox
                    checkState: row.checkState
                    isAllSynced: row.allSynced
                    isExpanded: row.expanded
                    alreadyLoggedTime: row.alreadyLoggedText
                    onTapped: row.toggleExpanded()
                    onCheckboxClicked: row.toggleSelection()
                }
            }
            Component {
                id: processRow
                StyledProcessGroupRow {
                    windowTitle: row.name
                    depth: row.depth
                    durationText: row.durationText
                    hasCheckbox: row.hasCheckbox
                    checkState: row.checkState
                    isAllSynced: row.allSynced
                    isExpanded: row.expanded
                    onTapped: row.toggleExpanded()
                    onCheckboxClicked: row.toggleSelection()
                }
            }
            Component {
                id: segmentRow
                StyledSegmentRow {
                    timeRange: row.name
                    isLiveOpen: row.live
                    depth: row.depth
                    durationText: row.durationText
                    hasCheckbox: row.hasCheckbox
                    checkState: row.checkState
                    isAllSynced: row.allSynced
                    onCheckboxClicked: row.toggleSelection()
                }
            }
        }

        // A thin bar on the right while there is more to scroll.
        Rectangle {
            visible: list.contentHeight + list.topMargin + list.bottomMargin > list.height
            anchors.right: parent.right
            anchors.rightMargin: 4
            width: 3
            radius: 1.5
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

        Row {
            id: hideLink
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            spacing: 2
            Accessible.role: Accessible.Link
            Accessible.name: "Hide Activities"
            Accessible.onPressAction: root.hideActivities()
            Text {
                text: "Hide Activities"
                font: DesignTokens.bodyS
                color: hideArea.containsMouse ? DesignTokens.whiteText : DesignTokens.whiteTextInactive
                anchors.verticalCenter: parent.verticalCenter
            }
            IconView {
                width: 20
                height: 20
                assetName: "icon-arrow-drop-down"
                color: DesignTokens.whiteTextInactive
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        MouseArea {
            id: hideArea
            anchors.fill: hideLink
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.hideActivities()
        }
        StartMyDayButton {
            id: button
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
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
