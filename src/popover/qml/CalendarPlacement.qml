import QtQuick

// The calendar (week strip or month grid) under the header of the day screens, with the screens' padding.
Item {
    id: placement
    property var loggedData: ({})
    property int dataRevision: 0
    property date selectedDate
    signal dateTapped(date day)

    width: parent ? parent.width : 500
    implicitHeight: calendar.implicitHeight + 15

    CalendarSectionView {
        id: calendar
        x: 15
        width: parent.width - 30
        loggedData: placement.loggedData
        dataRevision: placement.dataRevision
        selectedDate: placement.selectedDate
        onDateTapped: day => placement.dateTapped(day)
    }
}
