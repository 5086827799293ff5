import QtQuick
import QtQuick.Templates as T
import Kelvora.Ui

// A 16 × 16 tri-state box: a checkmark when checked, a minus when only some of the row is ticked. The selection
// decides what it shows; a click only reports clicked(). It takes no keyboard focus of its own: the activity list
// ticks its current row with Space.
T.CheckBox {
    id: box
    property bool isChecked: false
    property bool isIndeterminate: false

    implicitWidth: DesignTokens.iconS
    implicitHeight: DesignTokens.iconS
    tristate: true
    checkState: isChecked ? Qt.Checked : isIndeterminate ? Qt.PartiallyChecked : Qt.Unchecked
    nextCheckState: () => checkState
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    // A little easier to hit than it looks.
    containmentMask: QtObject {
        function contains(point: point): bool {
            return point.x >= -4 && point.y >= -4 && point.x <= box.width + 4 && point.y <= box.height + 4
        }
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
    Rectangle {
        anchors.fill: parent
        radius: DesignTokens.radiusS
        color: box.isChecked || box.isIndeterminate ? DesignTokens.checkboxChecked : "transparent"
        border.width: box.isChecked || box.isIndeterminate ? 0 : 1
        border.color: box.hovered ? DesignTokens.checkboxBorderHover : DesignTokens.checkboxBorder
    }
    IconView {
        anchors.centerIn: parent
        width: DesignTokens.iconXS
        height: DesignTokens.iconXS
        visible: box.isChecked || box.isIndeterminate
        systemName: box.isChecked ? "checkmark" : "minus"
        color: "white"
    }
}
