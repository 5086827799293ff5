import QtQuick

// Grows its card out of the avatar: from a square the avatar's size at the avatar's frame to the full card at
// finalPosition, fading in as it grows; and back the same way when dismissed.
Item {
    id: transition
    property rect avatarFrame
    property point finalPosition
    property bool isPresented: false
    property real avatarSize: 30
    property real menuWidth: 250
    default property alias content: card.data
    readonly property Item card: card

    property real progress: isPresented ? 1 : 0
    Behavior on progress { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }

    Item {
        id: card
        readonly property real startScale: transition.avatarSize / transition.menuWidth
        width: transition.menuWidth
        height: childrenRect.height
        // Shown from the start of its way in, so that the focus can move into it at once; on its way out it takes
        // no focus, and Tab cannot land on it while it fades.
        visible: transition.isPresented || transition.progress > 0
        enabled: transition.isPresented
        opacity: transition.progress
        transformOrigin: Item.TopLeft
        scale: startScale + (1 - startScale) * transition.progress
        x: transition.avatarFrame.x + (transition.finalPosition.x - transition.avatarFrame.x) * transition.progress
        y: transition.avatarFrame.y + (transition.finalPosition.y - transition.avatarFrame.y) * transition.progress
    }
}
