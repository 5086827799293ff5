import QtQuick
import Kelvora.Popover

// The day screen: the calendar, the day's time with the log-everything control, and the recorded activities.
ScreenFrame {
    id: view
    property var calendarLoggedData: ({})
    property int calendarRevision: 0
    property date selectedCalendarDate
    property ActivitiesModel activities: null
    property int selectedCount: 0
    property var liveTotalSeconds
    property var liveLoggedSeconds
    property var livePendingSeconds
    property var liveWorkingDayHours
    property bool hasLoggedSegments: false
    property bool isCurrentlyRecording: false
    property int loggingSource: Popover.None
    property string errorMessage
    property string saveError
    // "Realtime sync offline" while the live channel is down.
    property string liveStatus
    property bool isActivitiesListVisible: false
    // What the rest of the screen leaves of the available height; the rows scroll in it.
    readonly property real listRoom: availableHeight - (naturalHeight - activitiesSlot.height)
    // Screen-local: "Activity Log Successful" for a few seconds after a log that sent something.
    property bool showsLogSuccess: false
    signal pause()
    signal backup()
    signal calendarDateTapped(date day)
    signal logSelectedSegments()
    signal dismissError()
    signal toggleSelection(var index)
    // The two-way half of isActivitiesListVisible: the owner stores the value and hands it back.
    signal activitiesListVisibilityRequested(bool visible)

    function noteLogSucceeded() {
        showsLogSuccess = true
        logSuccessTimer.restart()
    }
    Timer {
        id: logSuccessTimer
        interval: 4000
        onTriggered: view.showsLogSuccess = false
    }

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

    ErrorBanner {
        visible: view.saveError !== ""
        message: view.saveError
        dismissable: false
    }
    ErrorBanner {
        objectName: "liveStatus"
        visible: view.liveStatus !== ""
        message: view.liveStatus
        dismissable: false
    }
    LoggedTimeCard {
        totalSeconds: view.liveTotalSeconds
        loggedSeconds: view.liveLoggedSeconds
        pendingSeconds: view.livePendingSeconds
        workingDayHours: view.liveWorkingDayHours
        LogEverythingControl {
            pendingSeconds: view.livePendingSeconds
            loggingSource: view.loggingSource
            hasLoggedSegments: view.hasLoggedSegments
            onBackup: view.backup()
        }
        ErrorBanner {
            objectName: "errorBanner"
            visible: view.errorMessage !== ""
            message: view.errorMessage
            onDismiss: view.dismissError()
        }
    }
    ActivityLogSuccessMessage {
        objectName: "logSuccessMessage"
        anchors.horizontalCenter: parent.horizontalCenter
        isVisible: view.showsLogSuccess
        onDismissed: view.showsLogSuccess = false
    }
    TextLink {
        objectName: "seeActivitiesLink"
        visible: !view.isActivitiesListVisible
        anchors.horizontalCenter: parent.horizontalCenter
        text: "See Recorded Activities And Choose Manually"
        iconName: "icon-arrow-drop-down"
        onClicked: view.activitiesListVisibilityRequested(true)
    }
    // The recorded activities open under the link, across the popover's full width; once opened the list stays
    // made, so that closing it can animate too.
    Item {
        id: activitiesSlot
        objectName: "activitiesSlot"
        property bool everShown: false
        x: -15
        width: parent.width + 30
        height: view.isActivitiesListVisible && activitiesList.item
                ? (activitiesList.item as Item).implicitHeight : 0
        visible: height > 0
        clip: true
        Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

        Loader {
            id: activitiesList
            width: parent.width
            active: view.isActivitiesListVisible || activitiesSlot.everShown
            sourceComponent: RecordedActivitiesListView { model: null }   // given in onLoaded
            onLoaded: wire(item)
            function wire(list) {
                activitiesSlot.everShown = true
                const sendingSelection = () => view.loggingSource === Popover.SelectedButton
                list.model = Qt.binding(() => view.activities)
                list.maximumHeight = Qt.binding(() => view.listRoom)
                list.isDisabled = Qt.binding(() => view.loggingSource !== Popover.None || view.selectedCount === 0)
                list.logButtonText = Qt.binding(() => sendingSelection() ? "Sending to your dashboard" : "")
                list.logButtonIcon = Qt.binding(() => sendingSelection() ? "icon-cached" : "")
                list.isLogButtonSpinning = Qt.binding(sendingSelection)
                list.toggleSelection.connect(index => view.toggleSelection(index))
                list.hideActivities.connect(() => view.activitiesListVisibilityRequested(false))
                list.logSelected.connect(() => view.logSelectedSegments())
            }
        }
    }
}
