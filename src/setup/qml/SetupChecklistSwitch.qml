import QtQuick
import QtQuick.Templates as T
import Kelvora.Ui

// The open-at-login switch: a capsule 43 × 24, green when on and black when off, with a white knob of 20 at the
// end of its state. A click (or Space) asks for the other value; the value itself follows whoever owns it.
T.CheckBox {
    id: toggle
    property bool interactive: true
    property string label
    signal changeRequested(bool on)

    text: label
    implicitWidth: 43
    implicitHeight: 24
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    enabled: interactive
    // The owner's value decides; a click only asks.
    nextCheckState: () => checkState
    onClicked: toggle.changeRequested(!toggle.checked)
    Accessible.description: checked ? "On" : "Off"

    HoverHandler { cursorShape: Qt.PointingHandCursor }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: toggle.checked ? SetupChecklistStyle.done : SetupChecklistStyle.switchOff
        Behavior on color { ColorAnimation { duration: SetupChecklistStyle.switchDuration; easing.type: Easing.InOutQuad } }
    }
    Rectangle {
        id: knob
        width: SetupChecklistStyle.knobSize
        height: SetupChecklistStyle.knobSize
        radius: width / 2
        y: 2
        x: toggle.checked ? toggle.width - width - 2 : 2
        color: DesignTokens.whiteText
        Behavior on x { NumberAnimation { duration: SetupChecklistStyle.switchDuration; easing.type: Easing.InOutQuad } }
    }
    FocusRing {
        visible: toggle.visualFocus
        controlRadius: toggle.height / 2
    }
}
