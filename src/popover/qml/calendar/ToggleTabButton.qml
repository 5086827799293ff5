import QtQuick
import QtQuick.Templates as T
import Kelvora.Ui

// One tab of the week/month toggle: its title, outlined while active. A tab to a screen reader (checked while
// active); Tab reaches it, Space or Return picks it.
T.TabButton {
    id: tab
    property string title
    property bool isActive: false

    text: title
    // The owner's mode decides which tab is active; a click only asks.
    checkable: false
    checked: isActive
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitWidth: label.implicitWidth + DesignTokens.spacingM
    implicitHeight: label.implicitHeight + DesignTokens.spacingM
    // Tabs get no press action of their own from Qt.
    Accessible.onPressAction: tab.clicked()
    Keys.onReturnPressed: tab.clicked()
    Keys.onEnterPressed: tab.clicked()

    HoverHandler { cursorShape: Qt.PointingHandCursor }
    Rectangle {
        anchors.fill: parent
        radius: 6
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
    FocusRing {
        visible: tab.visualFocus
        controlRadius: 6
    }
}
