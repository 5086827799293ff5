import QtQuick

// A full-width button 40 high: an icon and a title, or a turning icon while loading.
ButtonBase {
    id: root
    property string title
    property string iconName
    property bool isLoading: false
    property bool isDisabled: false
    property var backgroundColor: undefined   // undefined: the standard blue

    readonly property color contentColor: isDisabled ? DesignTokens.buttonDisabledContent : DesignTokens.whiteText

    text: title
    implicitHeight: DesignTokens.controlHeight
    implicitWidth: content.implicitWidth + 32
    enabled: !isDisabled && !isLoading
    focusRadius: DesignTokens.radiusL

    ButtonBackground {
        anchors.fill: parent
        restColor: DesignTokens.primaryButtonColor(root.backgroundColor, false, false, root.isDisabled)
        hoverColor: DesignTokens.primaryButtonColor(root.backgroundColor, false, true, root.isDisabled)
        pressedColor: DesignTokens.primaryButtonColor(root.backgroundColor, true, false, root.isDisabled)
        pressed: root.pressed
        hovered: root.hovered
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: DesignTokens.spacingM
        SpinningIcon {
            visible: root.isLoading
            running: root.isLoading
            assetName: "icon-cached"
            color: root.contentColor
            anchors.verticalCenter: parent.verticalCenter
        }
        IconView {
            visible: !root.isLoading && root.iconName !== ""
            assetName: root.iconName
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
}
