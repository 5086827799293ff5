import QtQuick
import Kelvora.Ui

// The calendar (week strip or month grid) under the header of the day screens, with the screens' padding.
Item {
    id: placement
    property var loggedData: ({})
    property int dataRevision: 0
    property date selectedDate
    signal dateTapped(date day)

    width: parent ? parent.width : DesignTokens.popoverWidth
    implicitHeight: calendar.implicitHeight + DesignTokens.screenPadding

    CalendarSectionView {
        id: calendar
        x: DesignTokens.screenPadding
        width: parent.width - 2 * DesignTokens.screenPadding
        loggedData: placement.loggedData
        dataRevision: placement.dataRevision
        selectedDate: placement.selectedDate
        onDateTapped: day => placement.dateTapped(day)
    }
}
