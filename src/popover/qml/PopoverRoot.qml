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
    // The height the window may take on its screen, set by the tray; the screens fit into it.
    property real availableHeight: Infinity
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
            if (success && count > 0)
                root.noteLogSucceeded(root.screen)
        }
    }

    implicitWidth: DesignTokens.popoverWidth
    implicitHeight: loader.item ? (loader.item as Item).implicitHeight : 0
    // The keys go here when the popover opens: Tab then walks its controls. A new screen takes them back when the
    // control that had them went with the old one.
    focus: true

    Loader {
        id: loader
        width: parent.width
        onLoaded: {
            root.wireCommon(item)
            root.wire(item)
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

    // The screens. Their values and signals meet the view model in wire() once a screen is made.
    Component { id: notLoggedIn; NotLoggedInView {} }
    Component { id: accessibility; AccessibilityPermissionsView {} }
    Component { id: update; UpdateAvailableView {} }
    Component { id: idle; LoggedInIdleView {} }
    Component { id: recording; LoggedInRecordingView {} }
    Component { id: userMenuPreview; LoggedInRecordingView { isUserMenuVisible: true } }
    Component { id: activitiesPreview; LoggedInRecordingView { isActivitiesListVisible: true } }
    Component { id: logging; LoggingProcessesView {} }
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

    // The calendar every signed-in screen shows.
    function wireCalendar(screen) {
        screen.calendarLoggedData = Qt.binding(() => root.calendarData)
        screen.calendarRevision = Qt.binding(() => root.calendarRevision)
        screen.selectedCalendarDate = Qt.binding(() => root.calendar?.selectedDate ?? new Date())
        screen.calendarDateTapped.connect(day => root.actions?.selectDate(day))
    }
    // The day's three figures.
    function wireTotals(screen) {
        screen.liveTotalSeconds = Qt.binding(() => root.totals?.totalSeconds)
        screen.liveLoggedSeconds = Qt.binding(() => root.totals?.loggedSeconds)
        screen.livePendingSeconds = Qt.binding(() => root.totals?.pendingSeconds)
        screen.liveWorkingDayHours = Qt.binding(() => root.totals?.workingDayHours)
        screen.isCurrentlyRecording = Qt.binding(() => root.viewModel?.isRecording ?? false)
    }
    function wire(screen) {
        switch (loader.sourceComponent) {
        case notLoggedIn:
            screen.keyringNotice = Qt.binding(() => root.account?.keyringNotice ?? "")
            screen.signInAddress = Qt.binding(() => root.account?.signInAddress ?? "")
            screen.login.connect(() => root.actions?.login())
            screen.signup.connect(() => root.actions?.signup())
            break
        case accessibility:
            screen.enableAccessibility.connect(() => root.actions?.openSetupChecklist())
            screen.whatWeTrack.connect(() => root.actions?.openDataStorageHelp())
            break
        case update:
            screen.installedBuild = Qt.binding(() => root.account?.buildNumber ?? "")
            screen.newVersion = Qt.binding(() => root.account?.latestVersion ?? "")
            screen.releaseNotes = Qt.binding(() => root.account?.updateReleaseNotes ?? "")
            screen.isRequired = Qt.binding(() => root.account?.isUpdateRequired ?? false)
            screen.downloadUpdate.connect(() => root.actions?.downloadUpdate())
            screen.later.connect(() => root.actions?.dismissUpdate())
            break
        case idle:
            wireCalendar(screen)
            screen.saveError = Qt.binding(() => root.viewModel?.saveError ?? "")
            screen.errorMessage = Qt.binding(() => root.logging?.errorMessage ?? "")
            screen.liveStatus = Qt.binding(() => root.account?.realtimeStatus ?? "")
            screen.dismissError.connect(() => root.actions?.dismissError())
            screen.startMyDay.connect(() => root.actions?.startRecording())
            break
        case logging:
            wireCalendar(screen)
            wireTotals(screen)
            screen.pause.connect(() => root.actions?.stopRecording())
            break
        case recording:
        case userMenuPreview:
        case activitiesPreview:
            wireCalendar(screen)
            wireTotals(screen)
            screen.activities = Qt.binding(() => root.activities?.appGroups ?? null)
            screen.selectedCount = Qt.binding(() => root.activities?.selectedCount ?? 0)
            screen.hasLoggedSegments = Qt.binding(() => root.logging?.hasLoggedSegments ?? false)
            screen.loggingSource = Qt.binding(() => root.logging?.loggingSource ?? Popover.None)
            screen.errorMessage = Qt.binding(() => root.logging?.errorMessage ?? "")
            screen.saveError = Qt.binding(() => root.viewModel?.saveError ?? "")
            screen.liveStatus = Qt.binding(() => root.account?.realtimeStatus ?? "")
            if (loader.sourceComponent !== activitiesPreview)   // the preview opens the list from the start
                screen.isActivitiesListVisible = Qt.binding(() => root.activities?.isActivitiesListVisible ?? false)
            screen.activitiesListVisibilityRequested.connect(visible => {
                if (root.actions)
                    root.actions.activities.isActivitiesListVisible = visible
            })
            screen.pause.connect(() => root.actions?.toggleRecording())
            screen.backup.connect(() => root.actions?.logAllSegments())
            screen.logSelectedSegments.connect(() => root.actions?.logSelectedSegments())
            screen.dismissError.connect(() => root.actions?.dismissError())
            screen.toggleSelection.connect(index => root.actions?.toggleSelection(index))
            break
        }
    }

    function noteLogSucceeded(screen) {
        if (screen.noteLogSucceeded)   // the day screen says so for a few seconds
            screen.noteLogSucceeded()
    }

    // What every screen with a header shares: the user's fields, home, and the user menu's four entries.
    function wireCommon(screen) {
        if (screen.dashboard === undefined)   // the placeholders have no header
            return
        screen.availableHeight = Qt.binding(() => root.availableHeight)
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
}
