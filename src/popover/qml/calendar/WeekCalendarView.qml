pragma ComponentBehavior: Bound
import QtQuick
import Kelvora.Ui
import Kelvora.Popover

// The seven days of the reference date's week, Monday to Sunday, in one row.
Row {
    id: week
    property date referenceDate: CalendarGrid.today()
    property date selectedDate
    property var loggedData
    property int dataRevision
    property date today: CalendarGrid.today()
    readonly property var dayLabels: ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
    signal dateTapped(date day)

    spacing: DesignTokens.spacingXS

    Repeater {
        model: CalendarGrid.weekDays(week.referenceDate)
        CalendarPill {
            required property var modelData
            required property int index
            day: modelData
            dayLabel: week.dayLabels[index]
            isFixedWidth: true
            width: DesignTokens.datePillWeekWidth
            loggedData: week.loggedData
            dataRevision: week.dataRevision
            today: week.today
            selectedDate: week.selectedDate
            onTapped: day => week.dateTapped(day)
        }
    }
}
