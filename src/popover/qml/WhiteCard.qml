import QtQuick
import Qt5Compat.GraphicalEffects
import Kelvora.Ui

// The light card of the screens' bodies: white fading in from 0.8, radius 16, the card shadow.
Item {
    id: card
    default property alias content: column.data
    property real padding: 20
    property real spacing: 10

    width: parent ? parent.width : 470
    implicitHeight: column.implicitHeight + 2 * padding

    Rectangle {
        anchors.fill: parent
        radius: 16
        gradient: Gradient {
            GradientStop { position: DesignTokens.whiteCardTopStop; color: DesignTokens.whiteCardTop }
            GradientStop { position: DesignTokens.whiteCardBottomStop; color: DesignTokens.whiteCardBottom }
        }
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: DropShadow {
            color: DesignTokens.cardShadowColor
            radius: DesignTokens.shadowRadius
            verticalOffset: DesignTokens.shadowOffsetY
            samples: 17
            transparentBorder: true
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
