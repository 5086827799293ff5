import QtQuick

// Start or pause the day: green "Start My Day" with a play icon, red "Pause" while recording; callers may replace
// text, icon and colour. 40 high, padded 10 by 15, or full width.
ButtonBase {
    id: root
    property bool isDisabled: false
    property bool isRecording: false
    property string customText
    property string customIcon
    property var customBackgroundColor: undefined
    property bool isFullWidth: false
    property bool isSpinning: false

    readonly property string label: customText !== "" ? customText : isRecording ? "Pause" : "Start My Day"
    readonly property string iconName: customIcon !== "" ? customIcon : isRecording ? "icon-pause" : "icon-play"
    readonly property color baseColor: customBackgroundColor !== undefined ? customBackgroundColor
                                       : isRecording ? DesignTokens.pauseButton : DesignTokens.startButton
    readonly property color contentColor: isDisabled ? DesignTokens.buttonDisabledContent : DesignTokens.whiteText

    text: label
    implicitHeight: DesignTokens.controlHeight
    implicitWidth: content.implicitWidth + 30
    enabled: !isDisabled
    focusRadius: DesignTokens.radiusL

    ButtonBackground {
        anchors.fill: parent
        restColor: DesignTokens.startMyDayButtonColor(root.baseColor, false, false, root.isDisabled)
        hoverColor: DesignTokens.startMyDayButtonColor(root.baseColor, false, true, root.isDisabled)
        pressedColor: DesignTokens.startMyDayButtonColor(root.baseColor, true, false, root.isDisabled)
        pressed: root.pressed
        hovered: root.hovered
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: DesignTokens.spacingS
        SpinningIcon {
            assetName: root.iconName
            running: root.isSpinning
            color: root.contentColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: root.label
            font: DesignTokens.tight(DesignTokens.bodyM)
            color: root.contentColor
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
