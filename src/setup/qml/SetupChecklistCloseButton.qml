import QtQuick
import Kelvora.Ui

// The checklist's close button: 40 × 40, a lighter fill under the pointer.
Rectangle {
    id: button
    signal clicked()

    implicitWidth: 40
    implicitHeight: 40
    radius: 16
    color: area.containsMouse ? SetupChecklistStyle.closeHoverFill : SetupChecklistStyle.closeFill
    Behavior on color { ColorAnimation { duration: DesignTokens.hoverDuration; easing.type: Easing.InOutQuad } }

    Accessible.role: Accessible.Button
    Accessible.name: "Close"
    Accessible.onPressAction: button.clicked()

    IconView {
        anchors.centerIn: parent
        width: 20
        height: 20
        assetName: "setup-close"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
