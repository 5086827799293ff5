import QtQuick

// The rounded fill of a button: the colour follows rest, hover and press; press changes animate over 0.1 s and
// hover changes over 0.15 s.
Rectangle {
    id: background
    required property color restColor
    required property color hoverColor
    required property color pressedColor
    property bool pressed: false
    property bool hovered: false

    radius: DesignTokens.radiusL
    color: restColor
    states: [
        State {
            name: "pressed"
            when: background.pressed
            PropertyChanges { target: background; color: background.pressedColor }
        },
        State {
            name: "hovered"
            when: background.hovered
            PropertyChanges { target: background; color: background.hoverColor }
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
