import QtQuick
import Kelvora.Ui
import Kelvora.Popover

// The signed-in screens' calendar: the selected date and the week/month toggle above the selected date's week or a month
// grid. loggedData: day => ({label, ratio, hasPending}), an empty object for a day without an entry; bump
// dataRevision when the data behind it changed.
Column {
    id: section
    property var loggedData
    property int dataRevision
    property date selectedDate: CalendarGrid.today()
    signal dateTapped(date day)

    property string calendarMode: "week"
    // The selected date's month until the chevrons move it (their month replaces this binding).
    property date displayedMonth: selectedDate
    // Re-read with the data, so that a popover left open over midnight moves on.
    readonly property date today: (dataRevision, CalendarGrid.today())

    spacing: DesignTokens.spacingXL

    Item {
        width: parent.width
        height: Math.max(dateLabel.implicitHeight, toggle.implicitHeight)
        Text {
            id: dateLabel
            anchors.verticalCenter: parent.verticalCenter
            text: CalendarGrid.currentDateLabel(section.selectedDate)
            font: DesignTokens.tight(DesignTokens.titleL)
            color: DesignTokens.whiteText
        }
        TimeToggleView {
            id: toggle
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            mode: section.calendarMode
            onModeChanged: section.calendarMode = mode
        }
    }

    // The two views cross-fade; the one coming in grows from slightly smaller.
    Item {
        id: body
        width: parent.width
        height: section.calendarMode === "week" ? week.implicitHeight : monthLoader.implicitHeight
        Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        clip: true

        WeekCalendarView {
            id: week
            readonly property bool shown: section.calendarMode === "week"
            anchors.horizontalCenter: parent.horizontalCenter
            referenceDate: section.selectedDate
            selectedDate: section.selectedDate
            loggedData: section.loggedData
            dataRevision: section.dataRevision
            today: section.today
            onDateTapped: day => section.dateTapped(day)
            opacity: shown ? 1 : 0
            scale: shown ? 1 : 0.98
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        }
        Loader {
            id: monthLoader
            readonly property bool shown: section.calendarMode === "month"
            width: parent.width
            // Built the first time it is asked for, then kept.
            active: false
            onShownChanged: if (shown) active = true
            opacity: shown ? 1 : 0
            scale: shown ? 1 : 0.96
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            sourceComponent: MonthCalendarView {}
            onLoaded: wire(item)
            function wire(month) {
                month.width = Qt.binding(() => monthLoader.width)
                month.displayedMonth = Qt.binding(() => section.displayedMonth)
                month.displayedMonthChanged.connect(() => section.displayedMonth = month.displayedMonth)
                month.selectedDate = Qt.binding(() => section.selectedDate)
                month.loggedData = Qt.binding(() => section.loggedData)
                month.dataRevision = Qt.binding(() => section.dataRevision)
                month.today = Qt.binding(() => section.today)
                month.dateTapped.connect(day => section.dateTapped(day))
            }
        }
    }
}
