import QtQuick

// The ring around a control that has the keyboard focus, a little outside its edge. Controls show it only when the
// keyboard put the focus there (a click gives no ring).
Rectangle {
    id: ring
    property real controlRadius: DesignTokens.radiusM

    anchors.fill: parent
    anchors.margins: -DesignTokens.focusRingGap
    z: 1
    radius: controlRadius + DesignTokens.focusRingGap
    color: "transparent"
    border.width: DesignTokens.focusRingWidth
    border.color: DesignTokens.focusRing
}
