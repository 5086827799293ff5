import QtQuick

// Where the day screens put the calendar (week strip or month grid) under the header, with the screens' padding.
// The calendar itself is not in this module yet: until it is, this keeps the week strip's room.
Item {
    id: placement
    property var loggedData: ({})
    property int dataRevision: 0
    property date selectedDate
    signal dateTapped(date day)

    width: parent ? parent.width : 500
    implicitHeight: 101
}
