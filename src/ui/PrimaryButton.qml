import QtQuick

// A full-width button 40 high: an icon and a title, or a turning icon while loading.
Item {
    id: root
    property string title
    property string icon
    property bool isLoading: false
    property bool isDisabled: false
    property var backgroundColor: undefined   // undefined: the standard blue
    signal clicked()

    readonly property color contentColor: isDisabled ? DesignTokens.buttonDisabledContent : DesignTokens.whiteText

    implicitHeight: 40
    implicitWidth: content.implicitWidth + 32

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: if (area.enabled) root.clicked()

    ButtonBackground {
        anchors.fill: parent
        colorFor: (pressed, hovered) => DesignTokens.primaryButtonColor(root.backgroundColor, pressed, hovered,
                                                                           root.isDisabled)
        pressed: area.pressed
        hovered: area.containsMouse
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8
        SpinningIcon {
            visible: root.isLoading
            running: root.isLoading
            assetName: "icon-cached"
            color: root.contentColor
            anchors.verticalCenter: parent.verticalCenter
        }
        IconView {
            visible: !root.isLoading && root.icon !== ""
            assetName: root.icon
            color: root.contentColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            visible: !root.isLoading
            text: root.title
            font: DesignTokens.tight(DesignTokens.bodyM)
            color: root.contentColor
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: !root.isDisabled && !root.isLoading
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
