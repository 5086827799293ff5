pragma ComponentBehavior: Bound
import QtQuick
import Kelvora.Ui

// The light card of the screens' bodies: white fading in from 0.8, radius 16, the card shadow. The shadow is a few
// widening translucent outlines rather than a blur: it draws the same with every renderer and costs no shader
// (a blurred layer per card added about 0.6 s to the first frame with a software OpenGL).
Item {
    id: card
    default property alias content: column.data
    property real padding: DesignTokens.spacing3XL
    property real spacing: DesignTokens.spacingL

    width: parent ? parent.width : 470
    implicitHeight: column.implicitHeight + 2 * padding

    Repeater {
        model: 4
        Rectangle {
            id: ring
            required property int index
            readonly property real spread: index + 1
            x: -ring.spread
            y: -ring.spread + DesignTokens.shadowOffsetY
            width: card.width + 2 * ring.spread
            height: card.height + 2 * ring.spread
            radius: DesignTokens.radiusL + ring.spread
            color: "transparent"
            border.width: DesignTokens.hairline
            border.color: DesignTokens.withOpacity(DesignTokens.cardShadowColor, [0.8, 0.5, 0.3, 0.12][ring.index])
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: DesignTokens.radiusL
        gradient: Gradient {
            GradientStop { position: DesignTokens.whiteCardTopStop; color: DesignTokens.whiteCardTop }
            GradientStop { position: DesignTokens.whiteCardBottomStop; color: DesignTokens.whiteCardBottom }
        }
    }
    Column {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: card.spacing
    }
}
