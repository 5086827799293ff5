import QtQuick
import Kelvora.Ui

// The time still pending on a partly logged application, on an orange capsule.
Rectangle {
    id: pill
    property string timeString

    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: DesignTokens.alreadyLoggedPillBg

    Text {
        id: label
        anchors.centerIn: parent
        text: pill.timeString
        font: DesignTokens.bodyS
        color: DesignTokens.alreadyLoggedPillText
    }
}
