import QtQuick
import QtQuick.Window
import Kelvora.Ui
import Kelvora.Popover

// The one view of the popover: picks the screen for the view model's state, hands each screen its values and
// turns its signals into the view model's operations. Nothing here outlives a screen: hover flags, the open user
// menu and the like go with the screen when the state changes.
//
// Preview mode (previewState set): the screen of that state, with the view model's values when there is one and
// no actions attached. Used for design previews and screenshots, never by the running program.
Item {
    id: root
    required property LivePopoverViewModel viewModel
    property int previewState: -1
    readonly property bool isLiveMode: previewState < 0
    readonly property int currentState: !isLiveMode ? previewState
                                        : viewModel ? viewModel.currentState : Popover.NotLoggedIn
    // Operations go to the view model in live mode only.
    readonly property LivePopoverViewModel actions: isLiveMode ? viewModel : null
    readonly property alias screen: loader.item
    // The regions the screens draw; null without a view model.
    readonly property TotalsRegion totals: viewModel?.totals ?? null
    readonly property CalendarRegion calendar: viewModel?.calendar ?? null
    readonly property ActivitiesRegion activities: viewModel?.activities ?? null
    readonly property LoggingRegion logging: viewModel?.logging ?? null
    readonly property AccountRegion account: viewModel?.account ?? null

    // The calendar reads its cells through a function; a new revision tells it to read them again.
    property int calendarRevision: 0
    Connections {
        target: root.calendar
        function onCalendarLoggedDataChanged() { root.calendarRevision++ }
    }
    Connections {
        target: root.viewModel
        function onLoggingFinished(success, count) {
            if (success && count > 0 && root.screen && root.screen.noteLogSucceeded)
                root.screen.noteLogSucceeded()
        }
    }

    implicitWidth: DesignTokens.popoverWidth
    implicitHeight: loader.item ? loader.item.implicitHeight : 0
    // The keys go here when the popover opens: Tab then walks its controls. A new screen takes them back when the
    // control that had them went with the old one.
    focus: true

    Loader {
        id: loader
        width: parent.width
        onLoaded: {
            root.wireCommon(item)
            if (!root.Window.activeFocusItem)
                root.forceActiveFocus()
        }
        sourceComponent: {
            switch (root.currentState) {
            case Popover.AccessibilityRequired: return accessibility
            case Popover.UpdateAvailable: return update
            case Popover.LoggedInIdle: return idle
            case Popover.LoggedInRecording: return recording
            case Popover.UserMenu: return userMenuPreview
            case Popover.RecordedActivitiesList: return activitiesPreview
            case Popover.LoggingProcesses: return logging
            case Popover.EmptyState: return emptyState
            case Popover.ErrorState: return errorState
            case Popover.Syncing: return syncing
            default: return notLoggedIn
            }
        }
    }

    Component {
        id: notLoggedIn
        NotLoggedInView {
            onLogin: root.actions?.login()
            onSignup: root.actions?.signup()
        }
    }
    Component {
        id: accessibility
        AccessibilityPermissionsView {
            onEnableAccessibility: root.actions?.openSetupChecklist()
            onWhatWeTrack: root.actions?.openDataStorageHelp()
        }
    }
    Component {
        id: update
        UpdateAvailableView {
            installedBuild: root.account?.buildNumber ?? ""
            newVersion: root.account?.latestVersion ?? ""
            releaseNotes: root.account?.updateReleaseNotes ?? ""
            isRequired: root.account?.isUpdateRequired ?? false
            onDownloadUpdate: root.actions?.downloadUpdate()
            onLater: root.actions?.dismissUpdate()
        }
    }
    Component {
        id: idle
        LoggedInIdleView {
            calendarLoggedData: root.calendarData
            calendarRevision: root.calendarRevision
            selectedCalendarDate: root.calendar?.selectedDate ?? new Date()
            saveError: root.viewModel?.saveError ?? ""
            onStartMyDay: root.actions?.startRecording()
            onCalendarDateTapped: day => root.actions?.selectDate(day)
        }
    }
    Component {
        id: recording
        RecordingScreen {}
    }
    Component {
        id: userMenuPreview
        RecordingScreen { isUserMenuVisible: true }
    }
    Component {
        id: activitiesPreview
        RecordingScreen { isActivitiesListVisible: true }
    }
    Component {
        id: logging
        LoggingProcessesView {
            calendarLoggedData: root.calendarData
            calendarRevision: root.calendarRevision
            selectedCalendarDate: root.calendar?.selectedDate ?? new Date()
            liveTotalSeconds: root.totals?.totalSeconds
            liveLoggedSeconds: root.totals?.loggedSeconds
            livePendingSeconds: root.totals?.pendingSeconds
            liveWorkingDayHours: root.totals?.workingDayHours
            isCurrentlyRecording: root.viewModel?.isRecording ?? false
            onPause: root.actions?.stopRecording()
            onCalendarDateTapped: day => root.actions?.selectDate(day)
        }
    }
    Component {
        id: emptyState
        PlaceholderView { title: "Empty State"; description: "No data to display" }
    }
    Component {
        id: errorState
        PlaceholderView { title: "Error State"; description: "An error occurred" }
    }
    Component {
        id: syncing
        PlaceholderView { title: "Syncing"; description: "Syncing data with server" }
    }

    // What every screen with a header shares: the user's fields, home, and the user menu's four entries.
    function wireCommon(screen) {
        if (screen.dashboard === undefined)   // the placeholders have no header
            return
        screen.userName = Qt.binding(() => root.account?.userDisplayName ?? "")
        screen.jobTitle = Qt.binding(() => root.account?.userJobTitle ?? "")
        screen.userEmail = Qt.binding(() => root.account?.userEmail ?? "")
        screen.appVersion = Qt.binding(() => root.account?.appVersion ?? "")
        screen.home.connect(() => root.actions?.openDashboard())
        screen.dashboard.connect(() => root.actions?.openDashboard())
        screen.profileSettings.connect(() => root.actions?.openProfileSettings())
        screen.logOut.connect(() => root.actions?.logout())
        screen.closeApp.connect(() => root.actions?.quitApp())
    }

    readonly property var calendarData: day => root.calendar ? root.calendar.calendarDay(day) : ({})

    component RecordingScreen: LoggedInRecordingView {
        calendarLoggedData: root.calendarData
        calendarRevision: root.calendarRevision
        selectedCalendarDate: root.calendar?.selectedDate ?? new Date()
        activities: root.activities?.appGroups ?? null
        selectedCount: root.activities?.selectedCount ?? 0
        liveTotalSeconds: root.totals?.totalSeconds
        liveLoggedSeconds: root.totals?.loggedSeconds
        livePendingSeconds: root.totals?.pendingSeconds
        liveWorkingDayHours: root.totals?.workingDayHours
        hasLoggedSegments: root.logging?.hasLoggedSegments ?? false
        isCurrentlyRecording: root.viewModel?.isRecording ?? false
        loggingSource: root.logging?.loggingSource ?? Popover.None
        errorMessage: root.logging?.errorMessage ?? ""
        saveError: root.viewModel?.saveError ?? ""
        isActivitiesListVisible: root.activities?.isActivitiesListVisible ?? false
        onActivitiesListVisibilityRequested: visible => {
            if (root.actions)
                root.actions.activities.isActivitiesListVisible = visible
        }
        onPause: root.actions?.toggleRecording()
        onBackup: root.actions?.logAllSegments()
        onCalendarDateTapped: day => root.actions?.selectDate(day)
        onLogSelectedSegments: root.actions?.logSelectedSegments()
        onDismissError: root.actions?.dismissError()
        onToggleSelection: index => root.actions?.toggleSelection(index)
    }
}
