import QtQuick
import Kelvora.Ui
import Kelvora.Popover

// Signed in, nothing recorded on the selected day: the calendar and the way to start.
ScreenFrame {
    id: view
    property var calendarLoggedData: ({})
    property int calendarRevision: 0
    property date selectedCalendarDate
    property string saveError
    property string errorMessage
    // "Realtime sync offline" while the live channel is down.
    property string liveStatus
    signal calendarDateTapped(date day)
    signal dismissError()

    showsStartMyDay: true
    bodySpacing: DesignTokens.spacingL

    topContent: CalendarPlacement {
        loggedData: view.calendarLoggedData
        dataRevision: view.calendarRevision
        selectedDate: view.selectedCalendarDate
        onDateTapped: day => view.calendarDateTapped(day)
    }

    ErrorBanner {
        visible: view.saveError !== ""
        message: view.saveError
        dismissable: false
    }
    ErrorBanner {
        objectName: "errorBanner"
        visible: view.errorMessage !== ""
        message: view.errorMessage
        onDismiss: view.dismissError()
    }
    ErrorBanner {
        objectName: "liveStatus"
        visible: view.liveStatus !== ""
        message: view.liveStatus
        dismissable: false
    }
    Item { width: 1; height: DesignTokens.spacingL }
    IconView {
        width: DesignTokens.iconL
        height: DesignTokens.iconL
        anchors.horizontalCenter: parent.horizontalCenter
        assetName: "icon-nothing-recorded"
        color: DesignTokens.whiteTextInactive
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        objectName: "nothingRecorded"
        text: CalendarGrid.sameDay(view.selectedCalendarDate, CalendarGrid.today())
              ? "Nothing Recorded for Today"
              : "Nothing Recorded on " + CalendarGrid.currentDateLabel(view.selectedCalendarDate)
        font: DesignTokens.tight(DesignTokens.titleXL)
        color: DesignTokens.whiteText
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: "Click on \"Start My Day\" and start recording your activities."
        font: DesignTokens.bodyS
        color: DesignTokens.whiteTextInactive
    }
    Item { width: 1; height: DesignTokens.spacing3XL }
}
