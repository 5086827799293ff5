import QtQuick
import Kelvora.Ui
import Kelvora.Popover

// The day's main action: "Everything is logged!", the spinner while the day is being sent, or the log button
// (disabled while the activity list's own logging runs).
Item {
    id: control
    property var pendingSeconds
    property int loggingSource: Popover.None
    property bool hasLoggedSegments: false
    readonly property string mode: ScreenRules.logEverythingState(pendingSeconds, loggingSource)
    signal backup()

    width: parent ? parent.width : 440
    implicitHeight: DesignTokens.controlHeight

    Row {
        objectName: "everythingLogged"
        visible: control.mode === "allLogged"
        anchors.centerIn: parent
        spacing: DesignTokens.spacingM
        IconView {
            assetName: "icon-check-circle"
            color: DesignTokens.accentGreen
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: "Everything is logged!"
            font: DesignTokens.tight(DesignTokens.bodyM)
            color: DesignTokens.primaryText
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    StartMyDayButton {
        objectName: "sendingButton"
        visible: control.mode === "sending"
        enabled: false   // it spins; it takes no clicks
        anchors.fill: parent
        isFullWidth: true
        customText: "Sending to your dashboard"
        customIcon: "icon-cached"
        customBackgroundColor: DesignTokens.accentGreen
        isSpinning: visible
    }
    PrimaryButton {
        objectName: "logEverythingButton"
        visible: control.mode === "enabled" || control.mode === "disabled"
        anchors.fill: parent
        isDisabled: control.mode === "disabled"
        backgroundColor: DesignTokens.accentGreen
        iconName: "icon-backup"
        title: ScreenRules.logEverythingTitle(control.hasLoggedSegments)
        onClicked: control.backup()
    }
}
