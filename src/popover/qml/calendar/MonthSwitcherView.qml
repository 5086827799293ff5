pragma ComponentBehavior: Bound
import QtQuick
import Kelvora.Ui
import Kelvora.Popover

// The displayed month's title between the chevrons that move it one month back or forward (the owner of
// displayedMonth follows monthChosen).
Rectangle {
    id: switcher
    property date displayedMonth: CalendarGrid.today()
    signal monthChosen(date month)

    implicitWidth: content.implicitWidth + 2 * DesignTokens.spacingM
    implicitHeight: 32
    radius: DesignTokens.radiusM
    color: DesignTokens.monthSwitcherBg

    Row {
        id: content
        anchors.centerIn: parent
        spacing: DesignTokens.spacingM
        Repeater {
            // The left chevron, the title, the right chevron.
            model: [-1, 0, 1]
            ButtonBase {
                id: part
                required property int modelData
                width: modelData === 0 ? title.implicitWidth : DesignTokens.iconM
                height: DesignTokens.iconM
                // The title is no button.
                enabled: modelData !== 0
                focusPolicy: modelData === 0 ? Qt.NoFocus : Qt.StrongFocus
                focusRadius: DesignTokens.radiusS
                text: modelData < 0 ? "Previous month" : modelData > 0 ? "Next month" : title.text
                // Quick clicks through the months are clicks, not a double click.
                onClicked: part.move()
                onDoubleClicked: part.move()
                function move() { switcher.monthChosen(CalendarGrid.shiftMonth(switcher.displayedMonth, modelData)) }
                Text {
                    id: title
                    visible: part.modelData === 0
                    anchors.centerIn: parent
                    text: CalendarGrid.monthTitle(switcher.displayedMonth)
                    font: DesignTokens.tight(DesignTokens.bodyM)
                    color: DesignTokens.whiteText
                }
                IconView {
                    visible: part.modelData !== 0
                    anchors.fill: parent
                    assetName: part.modelData < 0 ? "icon-chevron-left" : "icon-chevron-right"
                    opacity: part.pressed ? 0.5 : 1
                }
            }
        }
    }
}
