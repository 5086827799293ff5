import QtQuick
import QtQuick.Templates as T

// What every clickable thing on Kelvora's screens is made of: a Templates button drawn by the screens themselves.
// It takes the keyboard focus with Tab, is pressed with Space or Return, tracks hover and press, and is a button
// to a screen reader (named by its text); the focus ring shows only when the keyboard brought the focus.
T.AbstractButton {
    id: control
    property real focusRadius: DesignTokens.radiusM

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.onPressAction: if (control.enabled) control.clicked()

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    HoverHandler { cursorShape: Qt.PointingHandCursor }
    FocusRing {
        visible: control.visualFocus
        controlRadius: control.focusRadius
    }
}
