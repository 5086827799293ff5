import QtQuick
import Kelvora.Ui

// One tab of the week/month toggle: its title, outlined while active.
Rectangle {
    id: tab
    property string title
    property bool isActive: false
    readonly property bool hovered: area.containsMouse
    signal tapped()

    implicitWidth: label.implicitWidth + 8
    implicitHeight: label.implicitHeight + 8
    radius: 6
    color: hovered && !isActive ? DesignTokens.datePillPastBg : "transparent"
    border.width: isActive ? 1 : 0
    border.color: DesignTokens.toggleActiveBorder

    Accessible.role: Accessible.PageTab
    Accessible.name: title
    Accessible.onPressAction: tab.tapped()

    Text {
        id: label
        anchors.centerIn: parent
        text: tab.title
        font: DesignTokens.bodyXS
        color: tab.isActive ? DesignTokens.whiteText : DesignTokens.whiteTextInactive
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: tab.tapped()
    }
}
