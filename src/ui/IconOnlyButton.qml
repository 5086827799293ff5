import QtQuick

// An icon in a 40 × 40 frame; a light rounded background under the pointer. text: what a screen reader calls it.
ButtonBase {
    id: root
    property string assetName
    property string systemName
    property color color: DesignTokens.whiteText
    property bool isDisabled: false

    implicitWidth: DesignTokens.controlHeight
    implicitHeight: DesignTokens.controlHeight
    enabled: !isDisabled
    opacity: isDisabled ? 0.4 : 1

    Rectangle {
        anchors.fill: parent
        radius: DesignTokens.radiusM
        color: DesignTokens.datePillPastBg
        opacity: root.hovered ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: DesignTokens.hoverDuration; easing.type: Easing.InOutQuad } }
    }
    IconView {
        anchors.centerIn: parent
        assetName: root.assetName
        systemName: root.systemName
        color: root.color
    }
}
