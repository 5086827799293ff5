import QtQuick

// The rounded fill of a button: the colour follows rest, hover and press; press changes animate over 0.1 s and
// hover changes over 0.15 s. colorFor(pressed, hovered) gives the colour of each.
Rectangle {
    id: background
    required property var colorFor
    property bool pressed: false
    property bool hovered: false

    radius: DesignTokens.radiusL
    color: colorFor(false, false)
    states: [
        State {
            name: "pressed"
            when: background.pressed
            PropertyChanges { target: background; color: background.colorFor(true, false) }
        },
        State {
            name: "hovered"
            when: background.hovered
            PropertyChanges { target: background; color: background.colorFor(false, true) }
        }
    ]
    transitions: [
        Transition {
            from: "pressed"
            ColorAnimation { duration: DesignTokens.pressDuration; easing.type: Easing.InOutQuad }
        },
        Transition {
            to: "pressed"
            ColorAnimation { duration: DesignTokens.pressDuration; easing.type: Easing.InOutQuad }
        },
        Transition {
            ColorAnimation { duration: DesignTokens.hoverDuration; easing.type: Easing.InOutQuad }
        }
    ]
}
