import QtQuick
import Kelvora.Popover

// The popover's root until its screens are in: who is signed in, whether Kelvora records, and the one action
// that fits. Its implicit size is the popover's.
Rectangle {
    id: root
    required property LivePopoverViewModel viewModel

    implicitWidth: 500
    implicitHeight: 160
    color: "#ffffff"

    Column {
        anchors.centerIn: parent
        spacing: 12

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: !root.viewModel.isLoggedIn ? "You are signed out"
                : root.viewModel.isRecording ? "Recording" : "Not recording"
            font.pixelSize: 18
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 160
            height: 36
            radius: 8
            color: action.pressed ? "#1d4ed8" : "#2563eb"
            Text {
                anchors.centerIn: parent
                color: "#ffffff"
                text: !root.viewModel.isLoggedIn ? "Log in"
                    : root.viewModel.isRecording ? "Stop" : "Start my day"
            }
            MouseArea {
                id: action
                anchors.fill: parent
                onClicked: !root.viewModel.isLoggedIn ? root.viewModel.login() : root.viewModel.toggleRecording()
            }
        }
    }
}
