import QtQuick
import Kelvora.Ui

// A line of text that acts like a link, with an optional trailing icon.
ButtonBase {
    id: link
    property string iconName
    property color color: DesignTokens.whiteText
    property color iconColor: color
    property bool underlinesOnHover: true
    property real iconRotation: 0

    font: DesignTokens.tight(DesignTokens.bodyS)
    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(row.implicitHeight, DesignTokens.iconM)
    focusRadius: DesignTokens.radiusS

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: DesignTokens.spacing2XS
        Text {
            text: link.text
            font.family: link.font.family
            font.pixelSize: link.font.pixelSize
            font.weight: link.font.weight
            font.letterSpacing: link.font.letterSpacing
            font.underline: link.underlinesOnHover && link.hovered
            color: link.color
            anchors.verticalCenter: parent.verticalCenter
        }
        IconView {
            visible: link.iconName !== ""
            assetName: link.iconName
            color: link.iconColor
            rotation: link.iconRotation
            anchors.verticalCenter: parent.verticalCenter
            Behavior on rotation { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        }
    }
}
