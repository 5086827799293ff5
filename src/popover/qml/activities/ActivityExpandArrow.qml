import QtQuick
import Kelvora.Ui

// A chevron pointing right, turned down while its row is expanded.
Item {
    id: arrow
    property bool isExpanded: false

    implicitWidth: DesignTokens.iconS
    implicitHeight: DesignTokens.iconS

    IconView {
        anchors.centerIn: parent
        width: DesignTokens.iconXS
        height: DesignTokens.iconXS
        systemName: "chevron.right"
        color: DesignTokens.whiteTextInactive
        rotation: arrow.isExpanded ? 90 : 0
        Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
    }
}
