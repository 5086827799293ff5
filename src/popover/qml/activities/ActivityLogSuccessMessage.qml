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
        spacing: 8
        IconView {
            width: 20
            height: 20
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
        IconView {
            id: close
            width: 20
            height: 20
            assetName: "icon-close-success"
            opacity: closeArea.containsMouse ? 1 : 0.7
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: "Close"
            MouseArea {
                id: closeArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    message.isVisible = false
                    message.dismissed()
                }
            }
        }
    }
}
