import QtQuick
import Kelvora.Ui

// Signed in, nothing recorded on the selected day: the calendar and the way to start.
ScreenFrame {
    id: view
    property var calendarLoggedData: ({})
    property int calendarRevision: 0
    property date selectedCalendarDate
    property string saveError
    signal calendarDateTapped(date day)

    showsStartMyDay: true
    bodySpacing: 10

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
    Item { width: 1; height: 10 }
    IconView {
        width: 40
        height: 40
        anchors.horizontalCenter: parent.horizontalCenter
        assetName: "icon-nothing-recorded"
        color: DesignTokens.whiteTextInactive
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: "Nothing Recorded for Today"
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
    Item { width: 1; height: 20 }
}
