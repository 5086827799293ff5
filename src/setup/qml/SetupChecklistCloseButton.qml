import QtQuick
import Kelvora.Ui

// The checklist's close button: 40 × 40, a lighter fill under the pointer.
ButtonBase {
    id: button

    text: "Close"
    implicitWidth: DesignTokens.controlHeight
    implicitHeight: DesignTokens.controlHeight
    focusRadius: DesignTokens.radiusL

    Rectangle {
        anchors.fill: parent
        radius: DesignTokens.radiusL
        color: button.hovered ? SetupChecklistStyle.closeHoverFill : SetupChecklistStyle.closeFill
        Behavior on color { ColorAnimation { duration: DesignTokens.hoverDuration; easing.type: Easing.InOutQuad } }
    }
    IconView {
        anchors.centerIn: parent
        width: DesignTokens.iconM
        height: DesignTokens.iconM
        assetName: "setup-close"
    }
}
