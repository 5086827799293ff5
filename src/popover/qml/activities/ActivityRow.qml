import QtQuick
import Kelvora.Ui
import Kelvora.Popover

// One row of the activity tree, whatever its level: an application (its icon and name, 14), a window (its title,
// 13) or a recorded stretch ("HH:mm → HH:mm", with its running duration while it is being recorded). Indent,
// tri-state checkbox, expand arrow, title, duration and the pending-time pill, on a background tinted when logged,
// ticked or hovered. Its values are the list model's roles. Tapping the row reports tapped(); the checkbox reports
// checkboxClicked(). To a screen reader it is a tree item that says all of it in one sentence.
Item {
    id: row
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
    readonly property bool isApp: kind === ActivitiesModel.App
    readonly property bool isExpandable: kind !== ActivitiesModel.Segment
    readonly property bool showsDuration: kind !== ActivitiesModel.Segment || live
    readonly property string iconSource: isApp && name !== "" ? "image://appicon/" + encodeURIComponent(name) : ""
    // Only applications carry the pending-time pill.
    readonly property string pendingText: isApp ? alreadyLoggedText : ""
    readonly property bool hovered: area.containsMouse
    // The list's current row while the list has the keyboard focus.
    property bool isKeyboardCurrent: false
    signal tapped()
    signal checkboxClicked()

    implicitHeight: DesignTokens.rowHeight

    Accessible.role: Accessible.TreeItem
    Accessible.name: {
        const parts = [name.replace(" → ", " to ")]
        if (showsDuration)
            parts.push(Durations.spoken(durationText))
        if (pendingText !== "")
            parts.push(Durations.spoken(pendingText) + " pending")
        if (live)
            parts.push("recording")
        if (hasCheckbox)
            parts.push(checkState === Qt.Checked ? "selected"
                       : checkState === Qt.PartiallyChecked ? "partly selected" : "not selected")
        else if (allSynced)
            parts.push("logged")
        if (isExpandable)
            parts.push(expanded ? "expanded" : "collapsed")
        return parts.join(", ")
    }
    Accessible.onPressAction: if (row.isExpandable) row.tapped()
    Accessible.onToggleAction: if (row.hasCheckbox) row.checkboxClicked()

    Rectangle {
        anchors.fill: parent
        radius: DesignTokens.radiusM
        color: row.allSynced ? DesignTokens.activityRowLogged
             : row.hovered || row.checkState !== Qt.Unchecked ? DesignTokens.activityRowHover : "transparent"
    }
    FocusRing { visible: row.isKeyboardCurrent }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: row.isExpandable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.tapped()
    }
    Row {
        anchors {
            left: parent.left
            leftMargin: DesignTokens.spacingM + DesignTokens.treeIndent * row.depth
            verticalCenter: parent.verticalCenter
        }
        spacing: DesignTokens.spacingM
        // The slots keep the columns lined up when a row has no checkbox or arrow.
        Item {
            width: DesignTokens.iconS
            height: DesignTokens.iconS
            anchors.verticalCenter: parent.verticalCenter
            ActivityCheckbox {
                visible: row.hasCheckbox
                isChecked: row.checkState === Qt.Checked
                isIndeterminate: row.checkState === Qt.PartiallyChecked
                text: "Select " + row.name.replace(" → ", " to ")
                onClicked: row.checkboxClicked()
            }
        }
        ActivityExpandArrow {
            visible: row.isExpandable
            isExpanded: row.expanded
            anchors.verticalCenter: parent.verticalCenter
        }
        Image {
            visible: row.iconSource !== ""
            width: DesignTokens.iconM
            height: DesignTokens.iconM
            sourceSize.width: 2 * DesignTokens.iconM
            sourceSize.height: 2 * DesignTokens.iconM
            source: row.iconSource
            asynchronous: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Text {
        anchors {
            left: parent.left
            leftMargin: DesignTokens.spacingM + DesignTokens.treeIndent * row.depth + DesignTokens.iconS
                        + DesignTokens.spacingM
                        + (row.isExpandable ? DesignTokens.iconS + DesignTokens.spacingM : 0)
                        + (row.iconSource !== "" ? DesignTokens.iconM + DesignTokens.spacingM : 0)
            right: trailing.left
            rightMargin: DesignTokens.spacingM
            verticalCenter: parent.verticalCenter
        }
        text: row.name
        font: row.isApp ? DesignTokens.bodyMRegular : DesignTokens.bodyS
        color: DesignTokens.whiteText
        elide: Text.ElideRight
    }
    Row {
        id: trailing
        anchors { right: parent.right; rightMargin: DesignTokens.spacingM; verticalCenter: parent.verticalCenter }
        spacing: DesignTokens.spacingM
        Text {
            visible: row.showsDuration
            text: row.durationText
            font: DesignTokens.bodyS
            color: DesignTokens.whiteTextInactive
            anchors.verticalCenter: parent.verticalCenter
        }
        AlreadyLoggedTimePill {
            visible: row.pendingText !== ""
            timeString: row.pendingText
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
