pragma ComponentBehavior: Bound
import QtQuick
import Kelvora.Ui
import Kelvora.Popover

// The displayed month as rows of seven days under its switcher and the weekday headers; blanks before the first
// and after the last day keep the columns. The chevrons move displayedMonth.
Column {
    id: month
    property date displayedMonth: CalendarGrid.today()
    property date selectedDate
    property var loggedData
    property int dataRevision
    property date today: CalendarGrid.today()
    readonly property var weekdayHeaders: ["MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"]
    readonly property var weeks: CalendarGrid.weeksInMonth(displayedMonth)
    readonly property real cellWidth: (width - 6 * 4) / 7
    signal dateTapped(date day)

    spacing: 4

    MonthSwitcherView {
        anchors.horizontalCenter: parent.horizontalCenter
        displayedMonth: month.displayedMonth
        onMonthChosen: chosen => month.displayedMonth = chosen
    }
    Item { width: 1; height: 4 }
    Row {
        spacing: 4
        Repeater {
            model: month.weekdayHeaders
            Text {
                required property string modelData
                width: month.cellWidth
                horizontalAlignment: Text.AlignHCenter
                text: modelData
                font: DesignTokens.bodyXXSRegular
                color: DesignTokens.whiteTextInactive
            }
        }
    }
    Repeater {
        model: month.weeks
        Row {
            id: weekRow
            required property var modelData
            spacing: 4
            Repeater {
                model: weekRow.modelData
                Item {
                    id: cell
                    required property var modelData
                    width: month.cellWidth
                    height: 52
                    readonly property bool hasDay: modelData !== null && modelData !== undefined
                    // A blank cell has no pill.
                    CalendarPill {
                        anchors.fill: parent
                        visible: cell.hasDay
                        day: cell.hasDay ? cell.modelData : month.displayedMonth
                        dayLabel: String(CalendarGrid.dayOfMonth(day))
                        loggedData: month.loggedData
                        dataRevision: month.dataRevision
                        today: month.today
                        selectedDate: month.selectedDate
                        onTapped: day => month.dateTapped(day)
                    }
                }
            }
        }
    }
}
