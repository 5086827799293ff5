import QtQuick
import QtTest
import Kelvora.Setup

TestCase {
    id: testCase
    name: "SetupChecklistView"
    when: windowShown
    visible: true
    width: 800
    height: 760

    Component {
        id: viewComponent
        SetupChecklistView { privacyUrl: "https://kelvora.test/product/privacy" }
    }
    SignalSpy { id: linkSpy; signalName: "openLink" }
    SignalSpy { id: doneSpy; signalName: "done" }

    function makeView(state) {
        fixture.reset()
        if (state)
            fixture.set(state)
        const view = createTemporaryObject(viewComponent, testCase, { model: fixture.model })
        linkSpy.clear()
        linkSpy.target = view
        doneSpy.clear()
        doneSpy.target = view
        return view
    }
    function row(view, name) { return findChild(view, name + "Row") }
    function buttonTitle(r) { return r.trailingItem && r.trailingItem.title !== undefined ? r.trailingItem.title : "" }

    // A point of a Text where the given link is, found by scanning the item.
    function clickLink(text, url) {
        for (let y = 1; y < text.height; y += 3)
            for (let x = 1; x < text.width; x += 3)
                if (text.linkAt(x, y) === url) {
                    mouseClick(text, x, y)
                    return
                }
        fail("no link to " + url + " in " + text.text)
    }

    function test_rowsFollowTheSystem_data() {
        return [
            { tag: "first run", state: {},
              tones: ["toDo", "toDo", "toDo", "toDo"], buttons: ["Sign In", "Allow", "Allow"] },
            { tag: "all set", state: { signedIn: true, trusted: true, notifications: "allowed", loginItem: "on" },
              tones: ["done", "done", "done", "done"], buttons: ["", "", ""] },
            { tag: "notifications refused", state: { signedIn: true, notifications: "refused" },
              tones: ["done", "toDo", "attention", "toDo"], buttons: ["", "Allow", "Fix"],
              line: ["notifications", "You turned them off before, so they can only be turned on in your desktop’s settings."] },
            { tag: "login item needs approval", state: { loginItem: "requiresApproval" },
              tones: ["toDo", "toDo", "toDo", "attention"], buttons: ["Sign In", "Allow", "Allow"],
              extra: "It’s turned off in your desktop’s background apps settings. Open Background Apps" },
            { tag: "login item failed", state: { registerError: "disk full" }, turnOn: true,
              tones: ["toDo", "toDo", "toDo", "attention"], buttons: ["Sign In", "Allow", "Allow"],
              extra: "Couldn't turn on Open at login: disk full" },
        ]
    }
    function test_rowsFollowTheSystem(data) {
        const view = makeView(data.state)
        if (data.turnOn)
            fixture.model.setOpenAtLogin(true)
        const names = ["signIn", "accessibility", "notifications", "loginItem"]
        for (let i = 0; i < names.length; ++i)
            tryCompare(row(view, names[i]), "tone", data.tones[i], 1000, names[i])
        for (let i = 0; i < 3; ++i)
            compare(buttonTitle(row(view, names[i])), data.buttons[i], names[i] + " button")
        if (data.line)
            compare(row(view, data.line[0]).line, data.line[1])
        const extra = row(view, "loginItem").extraItem
        if (data.extra) {
            verify(extra && extra.visible)
            // The rich text's visible words.
            compare(extra.text.replace(/<[^>]*>/g, "").replace(/&amp;/g, "&"), data.extra)
        } else {
            verify(!extra, "no extra under the login row")
        }
    }

    function test_staleAccessibilityTurnsOrangeWithFix() {
        const view = makeView({ signedIn: true })
        fixture.makeAccessibilityStale()
        const r = row(view, "accessibility")
        compare(r.tone, "attention")
        compare(r.line, "The switch may look on, but Kelvora can’t use it. Turn it off and on again.")
        compare(buttonTitle(r), "Fix")
        // The prompt was used up by the first press: "Fix" opens the settings.
        mouseClick(r.trailingItem)
        compare(fixture.trustPrompts(), 1)
        compare(fixture.openedPanes(), ["accessibility"])
    }

    function test_buttonsRunTheirSteps() {
        const view = makeView({ notifications: "refused" })
        tryCompare(row(view, "notifications"), "tone", "attention")
        mouseClick(row(view, "signIn").trailingItem)
        compare(fixture.signIns(), 1)
        mouseClick(row(view, "notifications").trailingItem)
        compare(fixture.openedPanes(), ["notifications"])
        compare(fixture.permissionRequests(), 0)
    }

    // A locked keyring and a browser that did not open are said under the sign-in row, the address selectable and
    // copied from the keyboard; signed in, neither shows.
    function test_signInHelp() {
        const view = makeView({ keyringNotice: "Your keyring is locked.", signInAddress: "http://kelvora.test/a?n=1" })
        tryVerify(() => findChild(view, "keyringNotice").visible)
        compare(findChild(view, "keyringNotice").text, "Your keyring is locked.")
        const address = findChild(view, "signInAddress")
        compare(address.text, "http://kelvora.test/a?n=1")
        verify(address.readOnly && address.activeFocusOnTab)
        const copy = findChild(view, "copyAddressButton")
        verify(copy.visible)
        compare(copy.Accessible.name, "Copy Address")
        copy.forceActiveFocus()
        keyClick(Qt.Key_Space)
        tryCompare(copy, "text", "Copied")
        fixture.set({ signedIn: true })
        tryVerify(() => !copy.visible && !findChild(view, "keyringNotice").visible)
    }

    function test_switchFlipsOpenAtLogin() {
        const view = makeView({})
        const toggle = row(view, "loginItem").trailingItem
        verify(!toggle.checked)
        mouseClick(toggle)
        compare(fixture.loginItemChanges(), 1)
        verify(toggle.checked)
        compare(row(view, "loginItem").tone, "done")
        mouseClick(toggle)
        compare(fixture.loginItemChanges(), 2)
        verify(!toggle.checked)
    }

    function test_loginItemNeedingApprovalStaysInTheView() {
        const view = makeView({ loginItem: "requiresApproval" })
        const r = row(view, "loginItem")
        mouseClick(r.trailingItem)
        compare(fixture.loginItemChanges(), 0, "the switch ignores clicks")
        compare(fixture.openedPanes(), [])

        clickLink(r.extraItem, "kelvora-setup-checklist://open-login-items")
        compare(fixture.openedPanes(), ["loginItems"])
        compare(linkSpy.count, 0, "the link never leaves the view")
    }

    function test_footer_data() {
        return [
            { tag: "signed out", state: { trusted: true }, ready: false },
            { tag: "windows not readable", state: { signedIn: true }, ready: false },
            { tag: "essentials done", state: { signedIn: true, trusted: true }, ready: true },
            { tag: "ready whatever the optional rows say",
              state: { signedIn: true, trusted: true, notifications: "refused", loginItem: "requiresApproval" },
              ready: true },
        ]
    }
    function test_footer(data) {
        const view = makeView(data.state)
        const text = findChild(view, "footerText")
        const button = findChild(view, "letsGoButton")
        compare(button.visible, data.ready)
        if (data.ready) {
            compare(text.text, "You’re ready")
            mouseClick(button)
            compare(doneSpy.count, 1)
        } else {
            compare(text.text.replace(/<[^>]*>/g, "").replace(/&amp;/g, "&"),
                    "Kelvora needs your permissions. See Privacy & Trust")
            clickLink(text, "https://kelvora.test/product/privacy")
            compare(linkSpy.count, 1)
            compare(linkSpy.signalArguments[0][0], "https://kelvora.test/product/privacy")
        }
    }

    function test_trayHintShownOnlyWithoutTray() {
        const view = makeView({})
        const hint = findChild(view, "trayHint")
        verify(!hint.visible)
        const before = view.implicitHeight
        view.trayHint = "Your desktop shows no system tray."
        verify(hint.visible)
        tryVerify(() => view.implicitHeight > before, 1000, "the window grows to show it")
    }

    // A short screen: the window is no taller than it, and the steps scroll to the footer.
    function test_shortScreenScrolls() {
        const view = makeView({})
        const natural = view.implicitHeight
        view.availableHeight = 400
        compare(view.implicitHeight, 400)
        let scroller = null
        const walk = node => {
            for (let i = 0; i < node.children.length && !scroller; ++i) {
                if (node.children[i].contentHeight !== undefined && node.children[i].flick !== undefined)
                    scroller = node.children[i]
                else
                    walk(node.children[i])
            }
        }
        walk(view)
        verify(scroller && scroller.interactive)
        compare(scroller.contentHeight, natural - 2)
        const cue = findChild(view, "screenScrollCue")
        verify(cue && cue.visible, "a bar shows that the steps go on")
        // Tab to a control below the fold scrolls it into view.
        const control = findChild(view, "loginItemSwitch")
        const bottom = () => control.mapToItem(scroller, 0, control.height).y
        verify(bottom() > scroller.height, "starts below the fold")
        control.forceActiveFocus(Qt.TabFocusReason)
        tryVerify(() => bottom() <= scroller.height, 1000, "the focused switch stays out of sight")
        view.availableHeight = Infinity
        compare(view.implicitHeight, natural)
        verify(!cue.visible, "no bar while everything shows")
    }

    // Without a page to open, "See Privacy & Trust" is left out rather than shown as a link to nowhere.
    function test_noPrivacyLinkWithoutAPage() {
        fixture.reset()
        const view = createTemporaryObject(viewComponent, testCase, { model: fixture.model, privacyUrl: "" })
        compare(findChild(view, "footerText").text, "Kelvora needs your permissions. ")
    }

    function test_sizes() {
        const view = makeView({})
        compare(view.implicitWidth, 761)
        const r = row(view, "signIn")
        compare(r.width, 500)
        const toggle = row(view, "loginItem").trailingItem
        compare(toggle.width, 43)
        compare(toggle.height, 24)
        // Body text lines are 20 high, whatever the font's own line height.
        const line = findChild(view, "footerText")
        compare(line.height, 20)
    }

    // From the keyboard alone: Tab walks the controls top to bottom, Return and Space press them, a screen reader
    // hears what each "Allow" allows, and the footer's link is a stop of its own.
    function test_keyboardWalksAndPressesTheSteps() {
        const view = makeView({ loginItem: "requiresApproval" })
        view.forceActiveFocus()
        const order = []
        for (let i = 0; i < 12; ++i) {
            keyClick(Qt.Key_Tab)
            const item = view.Window.activeFocusItem
            if (order.indexOf(item) >= 0)
                break
            order.push(item)
        }
        const names = order.map(item => item.objectName)
        compare(names, ["closeButton", "signInButton", "accessibilityButton", "notificationsButton", "loginItemExtra",
                        "footerText"])
        compare(order[2].Accessible.name, "Allow Accessibility")
        compare(order[3].Accessible.name, "Allow Notifications")
        compare(order[5].Accessible.name, "See Privacy & Trust")

        order[1].forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        compare(fixture.signIns(), 1)
        order[4].forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)   // "Open Background Apps"
        compare(fixture.openedPanes(), ["loginItems"])
        order[5].forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        compare(linkSpy.count, 1)
    }

    function test_spaceFlipsTheSwitch() {
        const view = makeView({})
        const toggle = row(view, "loginItem").trailingItem
        toggle.forceActiveFocus(Qt.TabFocusReason)
        verify(toggle.visualFocus)
        keyClick(Qt.Key_Space)
        compare(fixture.loginItemChanges(), 1)
        verify(toggle.checked)
    }
}
