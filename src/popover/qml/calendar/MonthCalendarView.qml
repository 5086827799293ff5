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
    // The month alone (a day picked in it changes displayedMonth): the days are rebuilt, and the keyboard focus
    // lost, only when the month changes.
    readonly property date firstDay: CalendarGrid.shiftMonth(displayedMonth, 0)
    readonly property var weeks: CalendarGrid.weeksInMonth(firstDay)
    readonly property real cellWidth: (width - 6 * DesignTokens.spacingXS) / 7
    signal dateTapped(date day)

    // The day holding the keyboard focus; not a date while the focus is elsewhere.
    property date focusDay: new Date(NaN)
    // The day the arrows move the focus to, while they do. The focus moves before the Tab stop does: an item cannot
    // stop being one while it has the focus.
    property date focusTarget: new Date(NaN)
    readonly property bool movingFocus: !isNaN(focusTarget)
    readonly property date tabStop: inMonth(focusDay) ? focusDay
                                  : inMonth(selectedDate) ? selectedDate
                                  : inMonth(today) ? today
                                  : CalendarGrid.shiftMonth(displayedMonth, 0)

    spacing: DesignTokens.spacingXS

    MonthSwitcherView {
        anchors.horizontalCenter: parent.horizontalCenter
        displayedMonth: month.displayedMonth
        onMonthChosen: chosen => month.displayedMonth = chosen
    }
    Item { width: 1; height: DesignTokens.spacingXS }
    Row {
        spacing: DesignTokens.spacingXS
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
    // The days are one Tab stop: Tab enters on the selected day, else today, else the month's first day; the arrows
    // move a day or a week, into the month before or after too, never into the future; Return or Space picks the
    // day; Tab leaves.
    Column {
        objectName: "monthGrid"
        spacing: month.spacing
        Repeater {
            model: month.weeks
            Row {
                id: weekRow
                required property var modelData
                spacing: DesignTokens.spacingXS
                Repeater {
                    model: weekRow.modelData
                    Item {
                        id: cell
                        required property var modelData
                        width: month.cellWidth
                        height: DesignTokens.datePillSize
                        readonly property bool hasDay: modelData !== null && modelData !== undefined
                        // A blank cell has no pill.
                        CalendarPill {
                            id: pill
                            anchors.fill: parent
                            visible: cell.hasDay
                            day: cell.hasDay ? cell.modelData : month.displayedMonth
                            dayLabel: String(CalendarGrid.dayOfMonth(day))
                            loggedData: month.loggedData
                            dataRevision: month.dataRevision
                            today: month.today
                            selectedDate: month.selectedDate
                            onTapped: day => month.dateTapped(day)

                            readonly property bool isTabStop: cell.hasDay && CalendarGrid.sameDay(day, month.tabStop)
                            focusPolicy: isTabStop ? Qt.StrongFocus : Qt.ClickFocus
                            // The day the arrows move to takes the focus, in this month or in the one they open.
                            readonly property bool isFocusTarget: cell.hasDay
                                                                  && CalendarGrid.sameDay(day, month.focusTarget)
                            onIsFocusTargetChanged: if (isFocusTarget) forceActiveFocus(Qt.TabFocusReason)
                            Component.onCompleted: if (isFocusTarget) forceActiveFocus(Qt.TabFocusReason)
                            onActiveFocusChanged: {
                                if (activeFocus)
                                    month.focusDay = day
                                else if (!month.movingFocus)
                                    month.focusDay = new Date(NaN)
                            }
                            Keys.onLeftPressed: month.moveFocus(day, -1)
                            Keys.onRightPressed: month.moveFocus(day, 1)
                            Keys.onUpPressed: month.moveFocus(day, -7)
                            Keys.onDownPressed: month.moveFocus(day, 7)
                        }
                    }
                }
            }
        }
    }

    // Dates are compared and counted by the calendar's rules and grids: JavaScript would read them in the local
    // time zone, where a date can fall on the day before.
    function inMonth(day) {
        return !isNaN(day) && CalendarGrid.sameDay(CalendarGrid.shiftMonth(day, 0), firstDay)
    }
    function cellsOf(anyDay) {
        let cells = []
        for (const week of CalendarGrid.weeksInMonth(anyDay))
            cells = cells.concat(week)
        return cells
    }
    // The day `days` cells away in the grid (7 a week), in the month before or after when it is not in this one.
    function dayAway(from, days) {
        const here = cellsOf(firstDay)
        const t = here.findIndex(d => d && CalendarGrid.sameDay(d, from)) + days
        if (t >= 0 && t < here.length && here[t])
            return here[t]
        // A week split between two months is a row of both grids.
        const other = cellsOf(CalendarGrid.shiftMonth(firstDay, days < 0 ? -1 : 1))
        if (days < 0)
            return other[other.length - (here[0] ? 0 : 7) + t] ?? null
        return other[t - here.length + (here[here.length - 1] ? 0 : 7)] ?? null
    }
    function moveFocus(from, days) {
        const to = dayAway(from, days)
        if (!to || CalendarGrid.dateType(to, today) === CalendarGrid.Future)
            return
        focusTarget = to
        if (!inMonth(to))
            displayedMonth = to
        focusTarget = new Date(NaN)
    }
}
