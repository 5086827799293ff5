import QtQuick
import Kelvora.Popover

// A pill filled in from the day's entry in the logged data, as the week and month views show it.
DatePillView {
    id: pill
    required property date day
    property var loggedData
    property int dataRevision
    property date today: CalendarGrid.today()
    property date selectedDate

    readonly property var entry: (dataRevision, typeof loggedData === "function" ? (loggedData.call(null, day) || {}) : {})
    readonly property var values: CalendarGrid.pillData(day, today, entry)

    date: day
    type: values.type
    loggedTimeLabel: values.loggedTimeLabel
    loggedRatio: values.loggedRatio
    hasPendingTime: values.hasPendingTime
    isSelected: CalendarGrid.sameDay(day, selectedDate)
}
