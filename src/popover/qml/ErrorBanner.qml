import QtQuick
import Kelvora.Ui

// A problem the person should know about, with a close button when it can be dismissed.
Rectangle {
    id: banner
    property string message
    property bool dismissable: true
    signal dismiss()

    width: parent ? parent.width : 440
    implicitHeight: Math.max(row.implicitHeight, DesignTokens.smallButtonSize) + 2 * DesignTokens.spacingL
    radius: 10
    color: DesignTokens.withOpacity(DesignTokens.pauseButton, 0.1)
    border.width: DesignTokens.hairline
    border.color: DesignTokens.withOpacity(DesignTokens.pauseButton, 0.3)

    Row {
        id: row
        x: DesignTokens.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 2 * DesignTokens.spacingL
        spacing: DesignTokens.spacingM
        IconView {
            width: DesignTokens.iconM
            height: DesignTokens.iconM
            systemName: "exclamationmark.triangle.fill"
            color: DesignTokens.pauseButton
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            width: row.width - 28 - (closeButton.visible ? closeButton.width + 8 : 0)
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: banner.message
            font: DesignTokens.bodyMRegular
            color: DesignTokens.primaryText
        }
        IconOnlyButton {
            id: closeButton
            objectName: "dismissErrorButton"
            visible: banner.dismissable
            width: DesignTokens.smallButtonSize
            height: DesignTokens.smallButtonSize
            anchors.verticalCenter: parent.verticalCenter
            assetName: "icon-close"
            color: DesignTokens.mutedText
            text: "Dismiss"
            onClicked: banner.dismiss()
        }
    }
}
