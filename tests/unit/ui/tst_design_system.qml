import QtQuick
import QtTest
import Kelvora.Ui

TestCase {
    id: testCase
    name: "DesignSystem"
    when: windowShown
    visible: true
    width: 300
    height: 200

    // WCAG contrast of a translucent colour laid over an opaque one.
    function over(top, under) {
        return Qt.rgba(top.r * top.a + under.r * (1 - top.a), top.g * top.a + under.g * (1 - top.a),
                       top.b * top.a + under.b * (1 - top.a), 1)
    }
    function contrast(a, b) {
        const lum = c => [c.r, c.g, c.b].map(v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4))
                                        .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0)
        const la = lum(a), lb = lum(b)
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
    }
    // The legend and the duration's unit letters are small text on the light card, whose greyest part is its
    // translucent top over the dark panel.
    function test_smallTextOnTheCardReads_data() {
        return [ { tag: "legend", colour: DesignTokens.mutedText },
                 { tag: "unit letters", colour: DesignTokens.extraMutedText } ]
    }
    function test_smallTextOnTheCardReads(data) {
        const panel = DesignTokens.withOpacity(DesignTokens.panelBackground, 1 / DesignTokens.panelBackground.a)
        const card = over(DesignTokens.whiteCardTop, panel)
        verify(contrast(over(data.colour, card), card) >= 4.5, "contrast " + contrast(over(data.colour, card), card))
    }

    function test_primaryButtonColour_data() {
        const t = DesignTokens
        return [
            { tag: "disabled wins", base: t.accentGreen, pressed: true, hovered: true, disabled: true, expected: t.buttonDisabled },
            { tag: "no colour at rest", base: undefined, pressed: false, hovered: false, disabled: false, expected: t.button },
            { tag: "no colour hovered", base: undefined, pressed: false, hovered: true, disabled: false, expected: t.buttonHover },
            { tag: "blue pressed", base: t.button, pressed: true, hovered: true, disabled: false, expected: t.buttonActive },
            { tag: "green hovered", base: t.accentGreen, pressed: false, hovered: true, disabled: false, expected: t.startButtonHover },
            { tag: "green pressed", base: t.startButton, pressed: true, hovered: false, disabled: false, expected: t.startButtonActive },
            { tag: "other pressed", base: Qt.rgba(1, 0, 0, 1), pressed: true, hovered: false, disabled: false, expected: Qt.rgba(1, 0, 0, 0.8) },
            { tag: "other hovered", base: Qt.rgba(1, 0, 0, 1), pressed: false, hovered: true, disabled: false, expected: Qt.rgba(1, 0, 0, 0.9) },
        ]
    }
    function test_primaryButtonColour(data) {
        verify(Qt.colorEqual(DesignTokens.primaryButtonColor(data.base, data.pressed, data.hovered, data.disabled),
                             data.expected))
    }

    function test_pauseColoursOnlyOnTheStartButton() {
        const t = DesignTokens
        verify(Qt.colorEqual(t.startMyDayButtonColor(t.pauseButton, false, true, false), t.pauseButtonHover))
        verify(Qt.colorEqual(t.primaryButtonColor(t.pauseButton, false, true, false), t.withOpacity(t.pauseButton, 0.9)))
    }

    function test_topSectionDarkBandEnds140Down_data() {
        return [
            { tag: "tall section", height: 280, pixelBased: true, second: 0.5 },
            { tag: "short section", height: 100, pixelBased: true, second: 1 },
            { tag: "not measured yet", height: 0, pixelBased: true, second: 0.5163 },
            { tag: "unit based", height: 280, pixelBased: false, second: 0.5163 },
        ]
    }
    function test_topSectionDarkBandEnds140Down(data) {
        compare(DesignTokens.primarySectionStops(data.height, data.pixelBased)[1], data.second)
    }

    Component { id: iconComponent; IconView { width: 20; height: 20; assetName: "icon-pause"; color: "#ff0000" } }
    Component { id: startComponent; StartMyDayButton {} }

    function test_iconIsDrawnInItsTint() {
        const icon = createTemporaryObject(iconComponent, testCase)
        let image
        tryVerify(() => {
            image = grabImage(icon)

            return Qt.colorEqual(image.pixel(6, 10), "#ff0000")
        }, 2000, "the bar of the pause icon is drawn red")
        verify(!Qt.colorEqual(image.pixel(10, 10), "#ff0000"), "the gap between the bars is not painted")
    }

    function test_startButtonFollowsRecording() {
        const button = createTemporaryObject(startComponent, testCase)
        compare(button.label, "Start My Day")
        compare(button.iconName, "icon-play")
        verify(Qt.colorEqual(button.baseColor, DesignTokens.startButton))
        button.isRecording = true
        compare(button.label, "Pause")
        compare(button.iconName, "icon-pause")
        verify(Qt.colorEqual(button.baseColor, DesignTokens.pauseButton))
        button.customText = "Log Selected"
        compare(button.label, "Log Selected")
    }

    function test_buttonsIgnoreClicksWhileDisabled() {
        const button = createTemporaryObject(startComponent, testCase, { isDisabled: true })
        const spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'clicked' }", testCase)
        spy.target = button
        mouseClick(button)
        compare(spy.count, 0)
        wait(Qt.styleHints.mouseDoubleClickInterval + 50)   // a second click at once would be a double click
        button.isDisabled = false
        mouseClick(button)
        compare(spy.count, 1)
    }
}
