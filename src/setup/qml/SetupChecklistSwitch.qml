import QtQuick
import Kelvora.Ui

// The open-at-login switch: a capsule 43 × 24, green when on and black when off, with a white knob of 20 at the
// end of its state. A click asks for the other value; the value itself follows whoever owns it.
Item {
    id: toggle
    property bool checked: false
    property bool interactive: true
    property string label
    signal toggled(bool on)

    implicitWidth: 43
    implicitHeight: 24

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.description: checked ? "On" : "Off"
    Accessible.onPressAction: if (toggle.interactive) toggle.toggled(!toggle.checked)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: toggle.checked ? SetupChecklistStyle.done : SetupChecklistStyle.switchOff
        Behavior on color { ColorAnimation { duration: SetupChecklistStyle.switchDuration; easing.type: Easing.InOutQuad } }
    }
    Rectangle {
        id: knob
        width: 20
        height: 20
        radius: 10
        y: 2
        x: toggle.checked ? toggle.width - width - 2 : 2
        color: DesignTokens.whiteText
        Behavior on x { NumberAnimation { duration: SetupChecklistStyle.switchDuration; easing.type: Easing.InOutQuad } }
    }
    MouseArea {
        anchors.fill: parent
        enabled: toggle.interactive
        cursorShape: Qt.PointingHandCursor
        onClicked: toggle.toggled(!toggle.checked)
    }
}
