import QtQuick
import QtTest
import Kelvora.Popover

// The calendar as a person uses it: which pills take a tap, what the month grid leaves blank, what a pill reads
// from the logged data, and switching between week and month.
TestCase {
    id: testCase
    name: "Calendar"
    when: windowShown
    visible: true
    width: 500
    height: 500

    // Wednesday 9 December 2026 is "today" in every test.
    readonly property date today: new Date(2026, 11, 9)

    Component {
        id: weekComponent
        WeekCalendarView { today: testCase.today; referenceDate: testCase.today }
    }
    Component {
        id: monthComponent
        MonthCalendarView { width: 468; today: testCase.today }
    }
    Component {
        id: sectionComponent
        CalendarSectionView { width: 468; selectedDate: testCase.today }
    }
    Component {
        id: spyComponent
        SignalSpy { signalName: "dateTapped" }
    }

    function pillsOf(item) {
        const out = []
        const walk = node => {
            for (let i = 0; i < node.children.length; ++i) { const child = node.children[i]
                if (child.loggedTimeLabel !== undefined && child.dayLabel !== undefined && child.visible)
                    out.push(child)
                walk(child)
            }
        }
        walk(item)
        return out
    }
    function blankCells(month) {
        let blanks = 0
        const walk = node => {
            for (let i = 0; i < node.children.length; ++i) { const child = node.children[i]
                if (child.loggedTimeLabel !== undefined) {
                    if (!child.visible && child.height === 52)
                        ++blanks   // a blank cell keeps a hidden pill
                    continue
                }
                walk(child)
            }
        }
        walk(month)
        return blanks
    }

    function test_weekTapsPastAndTodayOnly() {
        const week = createTemporaryObject(weekComponent, testCase)
        const spy = createTemporaryObject(spyComponent, testCase, { target: week })
        const pills = pillsOf(week)
        compare(pills.map(p => p.dayLabel), ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"])
        compare(pills.map(p => p.width), [57, 57, 57, 57, 57, 57, 57])
        mouseClick(pills[4])   // Friday, still to come
        mouseClick(pills[6])
        compare(spy.count, 0)
        mouseClick(pills[1])   // Tuesday
        mouseClick(pills[2])   // today
        compare(spy.count, 2)
        verify(CalendarGrid.sameDay(spy.signalArguments[0][0], new Date(2026, 11, 8)))
        verify(CalendarGrid.sameDay(spy.signalArguments[1][0], testCase.today))
    }

    function test_monthGridBlanks_data() {
        return [
            { tag: "November 2026 starts on a Sunday", month: new Date(2026, 10, 15), leading: 6, blanks: 6 + 6, pills: 30, rows: 6 },
            { tag: "February 2027 starts on a Monday", month: new Date(2027, 1, 1), leading: 0, blanks: 0, pills: 28, rows: 4 },
        ]
    }
    function test_monthGridBlanks(data) {
        const month = createTemporaryObject(monthComponent, testCase, { displayedMonth: data.month })
        compare(pillsOf(month).length, data.pills)
        compare(blankCells(month), data.blanks)
        compare(month.weeks.length, data.rows)
        const first = pillsOf(month)[0]
        compare(first.dayLabel, "1")
        compare(Math.round(first.mapToItem(month, 0, 0).x), Math.round(data.leading * (month.cellWidth + 4)))
    }

    // A pill reads its day's entry, and reads it again when the data's revision moves; days to come stay empty.
    function test_pillsFollowTheLoggedData() {
        let entries = { "2026-12-08": { label: "2:05:00", ratio: 0.25, hasPending: true },
                        "2026-12-11": { label: "1:00:00", ratio: 0.1, hasPending: false } }
        const key = d => Qt.formatDate(d, "yyyy-MM-dd")
        const week = createTemporaryObject(weekComponent, testCase,
                                           { loggedData: d => entries[key(d)] || {} })
        const pills = pillsOf(week)
        compare(pills[1].loggedTimeLabel, "2:05:00")
        verify(pills[1].hasPendingTime)
        compare(pills[1].loggedRatio, 0.25)
        compare(pills[0].loggedTimeLabel, "0h 00m")
        compare(pills[0].loggedRatio, 0)
        compare(pills[4].loggedTimeLabel, "0h 00m")   // Friday has an entry but is still to come
        compare(pills[4].loggedRatio, 0)

        entries = { "2026-12-07": { label: "0:30:00", ratio: 0.0625, hasPending: false } }
        compare(pills[0].loggedTimeLabel, "0h 00m")   // not re-read until the revision moves
        week.dataRevision += 1
        compare(pills[0].loggedTimeLabel, "0:30:00")
        compare(pills[1].loggedTimeLabel, "0h 00m")
        verify(!pills[1].hasPendingTime)
    }

    // The view model's own cells land on their days (the dates cross from QML to C++ and back).
    function test_pillsReadTheViewModel() {
        activitiesDay.load()   // 11 December 2026 on record
        activitiesDay.loadLocalCalendar()
        const recorded = new Date(2026, 11, 11)
        const entry = activitiesDay.vm.calendar.calendarDay(recorded)
        verify(entry.label !== undefined && entry.label !== "0:00:00")
        const week = createTemporaryObject(weekComponent, testCase,
                                           { today: recorded, referenceDate: recorded,
                                             loggedData: d => activitiesDay.vm.calendar.calendarDay(d) })
        const pills = pillsOf(week)
        compare(pills.map(p => p.loggedTimeLabel),
                ["0h 00m", "0h 00m", "0h 00m", "0h 00m", entry.label, "0h 00m", "0h 00m"])
        verify(pills[4].hasPendingTime)
    }

    function test_sectionSwitchesModesAndMonths() {
        const section = createTemporaryObject(sectionComponent, testCase)
        const spy = createTemporaryObject(spyComponent, testCase, { target: section })
        const findText = (node, text) => {
            for (let i = 0; i < node.children.length; ++i) { const child = node.children[i]
                if (child.text === text && child.visible)
                    return child
                const found = findText(child, text)
                if (found)
                    return found
            }
            return null
        }
        verify(findText(section, CalendarGrid.currentDateLabel(testCase.today)), "the selected date, not the clock's")
        mouseClick(findText(section, "Month"))
        compare(section.calendarMode, "month")
        tryVerify(() => findText(section, "December '26") && !findText(section, "Mon"), 1000,
                  "the month fades in, the week out")
        const title = findText(section, "December '26")
        // The right chevron sits after the title.
        const switcher = title.parent.parent
        mouseClick(switcher, switcher.width - 12, switcher.height / 2)
        verify(findText(section, "January '27"))
        compare(CalendarGrid.monthTitle(section.displayedMonth), "January '27")
        // A day of the shown month selects it.
        const pills = pillsOf(section).filter(p => p.visible && p.dayLabel === "5" && p.width > 0)
        verify(pills.length > 0)
        mouseClick(pills[pills.length - 1])
        compare(spy.count, 0)   // 5 January 2027 is still to come
        for (let i = 0; i < 2; ++i) {
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)   // two separate clicks, not a double click
            mouseClick(switcher, 12, switcher.height / 2)
        }
        verify(findText(section, "November '26"))
        const second = pillsOf(section).filter(p => p.visible && p.dayLabel === "2")
        wait(Qt.styleHints.mouseDoubleClickInterval + 50)
        mouseClick(second[second.length - 1])
        compare(spy.count, 1)
        verify(CalendarGrid.sameDay(spy.signalArguments[0][0], new Date(2026, 10, 2)))

        // The month view draws offscreen (the screenshots rely on it).
        const image = grabImage(section)
        verify(image.width >= 468 && image.height > 200)
    }
}
