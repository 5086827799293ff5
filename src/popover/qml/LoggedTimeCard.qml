import QtQuick
import Kelvora.Ui
import Kelvora.Popover

// The day's time on a white card: the total, the bar of logged and pending time against the working day, the
// legend, then whatever the screen adds (the log-everything control, the error banner).
WhiteCard {
    id: card
    property string title
    property var totalSeconds
    property var loggedSeconds
    property var pendingSeconds
    property var workingDayHours
    readonly property var bars: ScreenRules.barWidths(track.width, loggedSeconds, pendingSeconds, workingDayHours)

    spacing: DesignTokens.spacingXL

    Text {
        visible: card.title !== ""
        text: card.title
        font: DesignTokens.tight(DesignTokens.titleL)
        color: DesignTokens.primaryText
    }
    Item {
        width: parent.width
        height: totalText.implicitHeight
        Text {
            id: totalText
            objectName: "totalText"
            textFormat: Text.StyledText
            text: "Total: " + ScreenRules.styledDuration(card.totalSeconds, DesignTokens.extraMutedText)
            Accessible.role: Accessible.StaticText
            Accessible.name: "Total: " + Durations.spoken(ScreenRules.formatDuration(card.totalSeconds))
            font: DesignTokens.tight(DesignTokens.titleXL)
            color: DesignTokens.primaryText
        }
        Text {
            anchors.right: parent.right
            anchors.baseline: totalText.baseline
            text: ScreenRules.workingDayLabel(card.workingDayHours)
            Accessible.role: Accessible.StaticText
            Accessible.name: "Working day: " + Durations.spoken(text)
            font: DesignTokens.bodyXS
            color: DesignTokens.mutedText
        }
    }
    Rectangle {
        id: track
        objectName: "progressTrack"
        width: parent.width
        height: DesignTokens.dotM
        radius: DesignTokens.radiusS
        color: DesignTokens.withOpacity(DesignTokens.accentSecondary, 0.3)
        Rectangle {
            objectName: "loggedBar"
            width: card.bars.logged
            height: parent.height
            radius: DesignTokens.radiusS
            color: DesignTokens.accentGreen
        }
        Rectangle {
            objectName: "pendingBar"
            x: card.bars.logged
            width: card.bars.pending
            height: parent.height
            radius: DesignTokens.radiusS
            color: DesignTokens.withOpacity(DesignTokens.accentGreen, 0.5)
        }
    }
    Row {
        spacing: DesignTokens.spacing2XL
        Repeater {
            model: [
                { label: "Tracked: ", opacity: 1, seconds: () => card.loggedSeconds },
                { label: "Pending: ", opacity: 0.5, seconds: () => card.pendingSeconds },
            ]
            Row {
                id: entry
                required property var modelData
                readonly property string label: modelData.label + ScreenRules.formatDuration(modelData.seconds())
                spacing: DesignTokens.spacingS
                Accessible.role: Accessible.StaticText
                Accessible.name: entry.modelData.label + Durations.spoken(ScreenRules.formatDuration(
                                                                            entry.modelData.seconds()))
                Rectangle {
                    width: DesignTokens.dotM
                    height: DesignTokens.dotM
                    radius: DesignTokens.radiusS
                    anchors.verticalCenter: parent.verticalCenter
                    color: DesignTokens.withOpacity(DesignTokens.accentGreen, entry.modelData.opacity)
                }
                Text {
                    text: entry.label
                    font: DesignTokens.bodyXS
                    color: DesignTokens.mutedText
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
