import QtQuick
import Kelvora.Ui

// The day being sent: the day screen's layout with the spinner in place of the log button.
ScreenFrame {
    id: view
    property var calendarLoggedData: ({})
    property int calendarRevision: 0
    property date selectedCalendarDate
    property var liveTotalSeconds
    property var liveLoggedSeconds
    property var livePendingSeconds
    property var liveWorkingDayHours
    property bool isCurrentlyRecording: false
    signal pause()
    signal calendarDateTapped(date day)

    showsStartMyDay: true
    isRecording: isCurrentlyRecording
    pixelBasedTop: true
    recordingTop: isCurrentlyRecording
    onStartMyDay: pause()

    topContent: CalendarPlacement {
        loggedData: view.calendarLoggedData
        dataRevision: view.calendarRevision
        selectedDate: view.selectedCalendarDate
        onDateTapped: day => view.calendarDateTapped(day)
    }

    LoggedTimeCard {
        title: "Logged Time"
        totalSeconds: view.liveTotalSeconds
        loggedSeconds: view.liveLoggedSeconds
        pendingSeconds: view.livePendingSeconds
        workingDayHours: view.liveWorkingDayHours
        StartMyDayButton {
            enabled: false   // it spins; it takes no clicks
            width: parent.width
            isFullWidth: true
            customText: "Sending to your dashboard"
            customIcon: "icon-cached"
            customBackgroundColor: DesignTokens.accentGreen
            isSpinning: true
        }
    }
}
