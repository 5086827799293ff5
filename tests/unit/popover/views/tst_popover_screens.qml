import QtQuick
import QtTest
import Kelvora.Popover

TestCase {
    id: testCase
    name: "PopoverScreens"
    when: windowShown
    visible: true
    width: 500
    height: 600

    function test_durationText_data() {
        return [
            { tag: "under a minute", seconds: 59, expected: "59s" },
            { tag: "one minute", seconds: 60, expected: "1min 0s" },
            { tag: "over an hour", seconds: 3725, expected: "1h 2min 5s" },
            { tag: "a whole hour keeps its zeros", seconds: 3600, expected: "1h 0min 0s" },
            { tag: "absent", seconds: undefined, expected: "0s" },
        ]
    }
    function test_durationText(data) {
        compare(ScreenRules.formatDuration(data.seconds), data.expected)
    }

    function test_barWidths_data() {
        const h = 3600
        return [
            { tag: "9 h logged on an 8 h day fills the track", logged: 9 * h, pending: h, day: 8, expected: [400, 0] },
            { tag: "pending stops at the end of the track", logged: 4 * h, pending: 6 * h, day: 8, expected: [200, 200] },
            { tag: "side by side", logged: 2 * h, pending: h, day: 8, expected: [100, 50] },
            { tag: "no working day counts as 8 h", logged: 2 * h, pending: 0, day: undefined, expected: [100, 0] },
            { tag: "a zero working day counts as 8 h", logged: 2 * h, pending: 0, day: 0, expected: [100, 0] },
            { tag: "negative values draw nothing", logged: -h, pending: -h, day: 8, expected: [0, 0] },
        ]
    }
    function test_barWidths(data) {
        const bars = ScreenRules.barWidths(400, data.logged, data.pending, data.day)
        compare([bars.logged, bars.pending], data.expected)
    }

    Component { id: controlComponent; LogEverythingControl { width: 440 } }

    function test_logEverythingControl_data() {
        return [
            { tag: "nothing pending", pending: 0, source: Popover.None, logged: false, shown: "everythingLogged" },
            { tag: "under a second pending", pending: 0.5, source: Popover.None, logged: false, shown: "everythingLogged" },
            { tag: "nothing pending, the list is sending", pending: 0, source: Popover.SelectedButton, logged: false,
              shown: "everythingLogged" },
            { tag: "sending the day", pending: 0, source: Popover.PrimaryButton, logged: true, shown: "sendingButton" },
            { tag: "the list is sending", pending: 120, source: Popover.SelectedButton, logged: false,
              shown: "logEverythingButton", disabled: true, title: "I'm done for Today, Log Everything" },
            { tag: "pending, first log of the day", pending: 120, source: Popover.None, logged: false,
              shown: "logEverythingButton", disabled: false, title: "I'm done for Today, Log Everything" },
            { tag: "pending after an earlier log", pending: 120, source: Popover.None, logged: true,
              shown: "logEverythingButton", disabled: false, title: "Log all the pending work" },
        ]
    }
    function test_logEverythingControl(data) {
        const control = createTemporaryObject(controlComponent, testCase,
                                              { pendingSeconds: data.pending, loggingSource: data.source,
                                                hasLoggedSegments: data.logged })
        const spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'backup' }", testCase)
        spy.target = control
        for (const name of ["everythingLogged", "sendingButton", "logEverythingButton"])
            compare(findChild(control, name).visible, name === data.shown, name)
        const shown = findChild(control, data.shown)
        if (data.shown !== "logEverythingButton") {
            mouseClick(shown)
            compare(spy.count, 0, "only the log button logs")
            return
        }
        compare(shown.isDisabled, data.disabled)
        compare(shown.title, data.title)
        mouseClick(shown)
        compare(spy.count, data.disabled ? 0 : 1)
    }

    Component { id: updateComponent; UpdateAvailableView { width: 500 } }

    function test_laterOnlyForAnOptionalUpdate() {
        const view = createTemporaryObject(updateComponent, testCase,
                                           { appVersion: "1.9.3", installedBuild: "41", newVersion: "2.0.0" })
        const later = findChild(view, "laterButton")
        verify(later.visible)
        const spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'later' }", testCase)
        spy.target = view
        mouseClick(later)
        compare(spy.count, 1)
        view.isRequired = true
        verify(!later.visible)
        verify(findChild(view, "downloadButton").visible)
    }

    Component { id: rootComponent; PopoverRoot {} }

    // Every state loads its screen (a screen that fails to load leaves the root empty), told apart by what only it
    // has.
    function test_everyStateHasItsScreen_data() {
        return [
            { tag: "notLoggedIn", state: Popover.NotLoggedIn, has: "login" },
            { tag: "accessibilityRequired", state: Popover.AccessibilityRequired, has: "enableAccessibility" },
            { tag: "updateAvailable", state: Popover.UpdateAvailable, has: "later" },
            { tag: "loggedInIdle", state: Popover.LoggedInIdle, has: "saveError", lacks: "backup" },
            { tag: "loggedInRecording", state: Popover.LoggedInRecording, has: "backup" },
            { tag: "userMenu", state: Popover.UserMenu, has: "backup", menuOpen: true },
            { tag: "recordedActivitiesList", state: Popover.RecordedActivitiesList, has: "logSelectedSegments" },
            { tag: "loggingProcesses", state: Popover.LoggingProcesses, has: "pause", lacks: "backup" },
            { tag: "emptyState", state: Popover.EmptyState, title: "Empty State", description: "No data to display" },
            { tag: "errorState", state: Popover.ErrorState, title: "Error State", description: "An error occurred" },
            { tag: "syncing", state: Popover.Syncing, title: "Syncing", description: "Syncing data with server" },
        ]
    }
    function test_everyStateHasItsScreen(data) {
        const root = createTemporaryObject(rootComponent, testCase, { viewModel: null, previewState: data.state })
        verify(root.screen !== null)
        compare(root.implicitWidth, 500)
        compare(root.implicitHeight, root.screen.implicitHeight, "the root hugs its screen")
        if (data.has)
            verify(root.screen[data.has] !== undefined)
        if (data.lacks)
            verify(root.screen[data.lacks] === undefined)
        if (data.title) {
            compare(root.screen.title, data.title)
            compare(root.screen.description, data.description)
            compare(root.implicitHeight, 400)
        }
        if (data.menuOpen !== undefined)
            compare(root.screen.isUserMenuVisible, data.menuOpen)
    }

    function test_routingSwapsTheScreen() {
        const root = createTemporaryObject(rootComponent, testCase, { viewModel: null })
        verify(root.screen.login !== undefined, "without a state: the sign-in screen")
        const signInHeight = root.implicitHeight
        root.previewState = Popover.UpdateAvailable
        verify(root.screen.later !== undefined)
        verify(root.implicitHeight > signInHeight, "the root follows the new screen's height")
    }

    Component { id: idleComponent; LoggedInIdleView { width: 500; userName: "Tess Tester"; appVersion: "1.2.0" } }

    function findText(node, text) {
        for (let i = 0; i < node.children.length; ++i) {
            const child = node.children[i]
            if (child.text === text && child.visible)
                return child
            const found = findText(child, text)
            if (found)
                return found
        }
        return null
    }

    // Another day says which day it is; a failed sync and a live channel that is down show on the idle screen.
    function test_idleScreenShowsTheSelectedDayAndProblems() {
        const clock = CalendarGrid.today()   // the application's clock, as a date at midnight UTC
        const today = new Date(clock.getUTCFullYear(), clock.getUTCMonth(), clock.getUTCDate())
        const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1)
        const view = createTemporaryObject(idleComponent, testCase, { selectedCalendarDate: yesterday })
        const label = CalendarGrid.currentDateLabel(yesterday)
        verify(findText(view, label), "the date label shows the selected day")
        compare(findChild(view, "nothingRecorded").text, "Nothing Recorded on " + label)
        view.selectedCalendarDate = today
        compare(findChild(view, "nothingRecorded").text, "Nothing Recorded for Today")
        verify(findText(view, CalendarGrid.currentDateLabel(today)))

        verify(!findChild(view, "errorBanner").visible)
        verify(!findChild(view, "liveStatus").visible)
        const spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'dismissError' }", testCase)
        spy.target = view
        view.errorMessage = "Sync failed – check your network connection"
        view.liveStatus = "Realtime sync offline"
        verify(findText(view, "Sync failed – check your network connection"))
        verify(findText(view, "Realtime sync offline"))
        mouseClick(findChild(findChild(view, "errorBanner"), "dismissErrorButton"))
        compare(spy.count, 1)
    }

    function test_userMenuOpensFromTheAvatarAndCloses() {
        const view = createTemporaryObject(idleComponent, testCase)
        const avatar = findChild(view, "avatar")
        const menu = findChild(view, "userMenu")
        const spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'profileSettings' }", testCase)
        spy.target = view

        mouseClick(avatar)
        verify(view.isUserMenuVisible)
        compare(view.avatarFrame, Qt.rect(avatar.mapToItem(view, 0, 0).x, avatar.mapToItem(view, 0, 0).y, 30, 30))
        tryCompare(menu.parent, "opacity", 1)
        wait(Qt.styleHints.mouseDoubleClickInterval + 50)
        mouseClick(avatar)   // the second tap on the avatar closes it
        verify(!view.isUserMenuVisible)

        wait(Qt.styleHints.mouseDoubleClickInterval + 50)
        mouseClick(avatar)
        tryCompare(menu.parent, "opacity", 1)
        mouseClick(findChild(menu, "Profile Settings"))
        verify(!view.isUserMenuVisible, "choosing an entry closes the menu")
        compare(spy.count, 1)
    }
}
