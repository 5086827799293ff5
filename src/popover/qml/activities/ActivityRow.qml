import QtQuick
import Kelvora.Ui

// The layout every activity row shares: indent, tri-state checkbox, expand arrow, optional icon, title, duration and
// optional pill, on a background tinted when logged, ticked or hovered. Tapping the row reports tapped(); the
// checkbox reports checkboxClicked().
Item {
    id: row
    property int depth: 0
    property string title
    property font titleFont: DesignTokens.bodyS
    property string durationText
    property bool showsDuration: true
    property bool hasCheckbox: false
    property int checkState: Qt.Unchecked
    property bool isAllSynced: false
    property bool isExpandable: false
    property bool isExpanded: false
    property string iconSource
    property string alreadyLoggedTime
    readonly property bool hovered: area.containsMouse
    signal tapped()
    signal checkboxClicked()

    implicitHeight: 36

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: row.isAllSynced ? DesignTokens.activityRowLogged
             : row.hovered || row.checkState !== Qt.Unchecked ? DesignTokens.activityRowHover : "transparent"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: row.isExpandable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.tapped()
    }
    Row {
        anchors { left: parent.left; leftMargin: 8 + 24 * row.depth; verticalCenter: parent.verticalCenter }
        spacing: 8
        // The slots keep the columns lined up when a row has no checkbox or arrow.
        Item {
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            ActivityCheckbox {
                visible: row.hasCheckbox
                isChecked: row.checkState === Qt.Checked
                isIndeterminate: row.checkState === Qt.PartiallyChecked
                onClicked: row.checkboxClicked()
            }
        }
        ActivityExpandArrow {
            visible: row.isExpandable
            isExpanded: row.isExpanded
            anchors.verticalCenter: parent.verticalCenter
        }
        Image {
            visible: row.iconSource !== ""
            width: 20
            height: 20
            sourceSize: Qt.size(40, 40)
            source: row.iconSource
            asynchronous: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Text {
        anchors {
            left: parent.left
            leftMargin: 8 + 24 * row.depth + 16 + 8 + (row.isExpandable ? 24 : 0) + (row.iconSource !== "" ? 28 : 0)
            right: trailing.left
            rightMargin: 8
            verticalCenter: parent.verticalCenter
        }
        text: row.title
        font: row.titleFont
        color: DesignTokens.whiteText
        elide: Text.ElideRight
    }
    Row {
        id: trailing
        anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
        spacing: 8
        Text {
            visible: row.showsDuration
            text: row.durationText
            font: DesignTokens.bodyS
            color: DesignTokens.whiteTextInactive
            anchors.verticalCenter: parent.verticalCenter
        }
        AlreadyLoggedTimePill {
            visible: row.alreadyLoggedTime !== ""
            timeString: row.alreadyLoggedTime
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
