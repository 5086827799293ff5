import QtQuick
import Kelvora.Ui

// A 16 × 16 tri-state box: a checkmark when checked, a minus when only some of the row is ticked.
Rectangle {
    id: box
    property bool isChecked: false
    property bool isIndeterminate: false
    readonly property bool hovered: area.containsMouse
    signal clicked()

    implicitWidth: 16
    implicitHeight: 16
    radius: 4
    color: isChecked || isIndeterminate ? DesignTokens.checkboxChecked : "transparent"
    border.width: isChecked || isIndeterminate ? 0 : 1
    border.color: hovered ? DesignTokens.checkboxBorderHover : DesignTokens.checkboxBorder

    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: isChecked
    Accessible.onPressAction: box.clicked()
    Accessible.onToggleAction: box.clicked()

    IconView {
        anchors.centerIn: parent
        width: 10
        height: 10
        visible: box.isChecked || box.isIndeterminate
        systemName: box.isChecked ? "checkmark" : "minus"
        color: "white"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        anchors.margins: -4   // a little easier to hit than it looks
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: box.clicked()
    }
}
