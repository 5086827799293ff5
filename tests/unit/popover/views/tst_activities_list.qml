import QtQuick
import QtTest
import Kelvora.Popover

// The activity list over a real view model: what a tick on an application, window or segment row selects, what
// the footer lets through, and that the live clock's ticks keep every row's delegate.
TestCase {
    id: testCase
    name: "ActivitiesList"
    when: windowShown
    visible: true
    width: 500
    height: 700

    Component {
        id: listComponent
        RecordedActivitiesListView {
            width: 500
            model: activitiesDay.vm.activities.appGroups
            onToggleSelection: index => activitiesDay.vm.toggleSelection(index)
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    function init() { activitiesDay.load() }

    function makeList(properties) {
        const list = createTemporaryObject(listComponent, testCase, properties || {})
        waitForRendering(list)
        return list
    }
    // The row delegate showing a name (the n-th of that name), once the list has laid it out.
    function row(list, name, n) {
        const rows = () => {
            const out = []
            const items = list.listView.contentItem.children
            for (let i = 0; i < items.length; ++i)
                if (items[i].kind !== undefined && items[i].visible && items[i].name === name)
                    out.push(items[i])
            return out.sort((a, b) => a.y - b.y)
        }
        tryVerify(() => rows().length > (n || 0), 1000, "a row " + name)
        return rows()[n || 0]
    }
    function checkbox(rowItem) {
        const find = node => {
            for (let i = 0; i < node.children.length; ++i) {
                const child = node.children[i]
                if (child.isIndeterminate !== undefined)
                    return child
                const found = find(child)
                if (found)
                    return found
            }
            return null
        }
        return find(rowItem)
    }
    function click(item) {
        wait(Qt.styleHints.mouseDoubleClickInterval + 20)   // separate clicks, never a double click
        mouseClick(item)
    }
    function expand(list, name) {
        click(row(list, name))
        tryVerify(() => row(list, name).expanded)
    }

    function test_tickByApplicationWindowAndSegment() {
        const list = makeList()
        click(checkbox(row(list, "Editor")))
        compare(activitiesDay.selected(), ["notes1", "notes2", "notes3", "untitled"])
        compare(row(list, "Editor").checkState, Qt.Checked)
        verify(checkbox(row(list, "Editor")).isChecked)

        expand(list, "Editor")
        compare(row(list, "notes").checkState, Qt.Checked)
        compare(row(list, "(No title)").depth, 1)
        click(checkbox(row(list, "notes")))
        compare(activitiesDay.selected(), ["untitled"])
        verify(checkbox(row(list, "Editor")).isIndeterminate)

        expand(list, "notes")
        const logged = row(list, "08:00 → 08:30")
        verify(!checkbox(logged).visible, "a logged segment has no checkbox")
        verify(logged.allSynced)
        click(checkbox(row(list, "09:05 → 09:47")))
        compare(activitiesDay.selected(), ["notes1", "untitled"])
        compare(row(list, "notes").checkState, Qt.PartiallyChecked)
        click(checkbox(row(list, "notes")))   // partly ticked: ticks the rest
        compare(activitiesDay.selected(), ["notes1", "notes2", "notes3", "untitled"])
        click(checkbox(row(list, "Editor")))  // all ticked: clears them all
        compare(activitiesDay.selected(), [])
    }

    // A row's tick takes only what is still to log: never the segment being recorded, a logged one or the
    // overnight stretch.
    function test_rowTicksOnlyPendingSegments() {
        const list = makeList()
        click(checkbox(row(list, "Browser")))
        click(checkbox(row(list, "Inactivity")))
        compare(activitiesDay.selected(), ["away", "news"])
        verify(!checkbox(row(list, "Mail")).visible, "all logged: nothing to tick")
        verify(row(list, "Mail").allSynced)

        expand(list, "Browser")
        expand(list, "news")
        const live = row(list, "15:00 → 15:00")
        verify(live.live)
        verify(!checkbox(live).visible)
        compare(row(list, "news", 0).checkState, Qt.Checked)
    }

    // The live clock moves durations in place: the same delegates before and after.
    function test_ticksKeepTheDelegates() {
        const list = makeList()
        expand(list, "Browser")
        expand(list, "news")
        const liveRow = row(list, "15:00 → 15:00")
        waitForRendering(list)
        const before = []
        for (let i = 0; i < list.listView.contentItem.children.length; ++i)
            before.push(list.listView.contentItem.children[i])
        const started = liveRow.durationText
        for (let t = 0; t < 3; ++t)
            activitiesDay.tick()
        waitForRendering(list)
        verify(liveRow.durationText !== started, "the live segment counts up")
        compare(row(list, "15:00 → 15:00"), liveRow)
        const after = list.listView.contentItem.children
        compare(after.length, before.length)
        for (let i = 0; i < after.length; ++i)
            verify(before.indexOf(after[i]) >= 0, "no delegate was made anew")
    }

    function test_footer() {
        const list = makeList({ isDisabled: true })
        const spy = createTemporaryObject(spyComponent, testCase, { target: list, signalName: "logSelected" })
        const hide = createTemporaryObject(spyComponent, testCase, { target: list, signalName: "hideActivities" })
        const findText = (node, text) => {
            for (let i = 0; i < node.children.length; ++i) {
                const child = node.children[i]
                if (child.text === text || child.label === text)
                    return child
                const found = findText(child, text)
                if (found)
                    return found
            }
            return null
        }
        const button = findText(list, "Log Selected")
        verify(button)
        compare(button.iconName, "icon-backup")
        compare(button.opacity, 0.3)
        click(button)
        compare(spy.count, 0)
        // Nothing ticked (after "Log all" nothing can be): the list still hides.
        click(findText(list, "Hide Activities"))
        compare(hide.count, 1)

        list.isDisabled = false
        list.logButtonText = "Sending to your dashboard"
        list.isLogButtonSpinning = true
        compare(button.label, "Sending to your dashboard")
        compare(button.iconName, "icon-backup")
        click(button)
        compare(spy.count, 1)
    }

    // At most 400 high, scrolling beyond; it draws offscreen (the screenshots rely on it).
    function test_heightIsCapped() {
        const list = makeList()
        verify(list.listView.height < 400)
        expand(list, "Editor")
        expand(list, "notes")
        expand(list, "Inactivity")
        expand(list, "Browser")
        tryCompare(list.listView, "height", 400)
        const image = grabImage(list)
        compare(image.width, 500)
    }
}
