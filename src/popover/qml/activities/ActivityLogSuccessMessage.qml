import QtQuick
import Kelvora.Ui

// "Activity Log Successful" with a close button; closing hides it and reports dismissed().
Item {
    id: message
    property bool isVisible: false
    signal dismissed()

    visible: isVisible
    implicitWidth: content.implicitWidth
    implicitHeight: isVisible ? content.implicitHeight : 0

    Row {
        id: content
        spacing: DesignTokens.spacingM
        IconView {
            width: DesignTokens.iconM
            height: DesignTokens.iconM
            assetName: "icon-check-circle"
            color: DesignTokens.accentGreen
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: "Activity Log Successful"
            font: DesignTokens.tight(DesignTokens.bodyM)
            color: DesignTokens.whiteText
            anchors.verticalCenter: parent.verticalCenter
        }
        ButtonBase {
            id: close
            objectName: "dismissLogSuccess"
            width: DesignTokens.iconM
            height: DesignTokens.iconM
            anchors.verticalCenter: parent.verticalCenter
            text: "Close"
            focusRadius: DesignTokens.iconM / 2
            onClicked: {
                message.isVisible = false
                message.dismissed()
            }
            IconView {
                anchors.fill: parent
                assetName: "icon-close-success"
                opacity: close.hovered ? 1 : 0.7
            }
        }
    }
}
