import QtQuick
import Kelvora.Ui

// One tab of the week/month toggle: its title, outlined while active.
ButtonBase {
    id: tab
    property string title
    property bool isActive: false

    text: title
    implicitWidth: label.implicitWidth + 8
    implicitHeight: label.implicitHeight + 8
    focusRadius: 6
    Accessible.role: Accessible.PageTab
    Accessible.selectable: true
    Accessible.selected: isActive

    Rectangle {
        anchors.fill: parent
        radius: tab.focusRadius
        color: tab.hovered && !tab.isActive ? DesignTokens.datePillPastBg : "transparent"
        border.width: tab.isActive ? 1 : 0
        border.color: DesignTokens.toggleActiveBorder
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: tab.title
        font: DesignTokens.bodyXS
        color: tab.isActive ? DesignTokens.whiteText : DesignTokens.whiteTextInactive
    }
}
