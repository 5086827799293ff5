import QtQuick
import QtQuick.Shapes
import Kelvora.Ui
import Kelvora.Popover

// One day: its label above the time logged that day, an orange dot while the day has unlogged time, and a bar of
// that time against the working day. Past and current days can be tapped; future ones cannot.
ButtonBase {
    id: pill
    property date date
    property string dayLabel
    property string loggedTimeLabel: "0h 00m"
    property int type: CalendarGrid.Past
    property bool hasPendingTime: false
    property real loggedRatio: 0
    property bool isFixedWidth: false
    property bool isSelected: false
    signal tapped(date day)

    readonly property bool isCurrent: type === CalendarGrid.Current
    readonly property bool isFuture: type === CalendarGrid.Future

    implicitWidth: isFixedWidth ? DesignTokens.datePillWeekWidth : DesignTokens.datePillSize
    implicitHeight: DesignTokens.datePillSize
    // Future days take no clicks, and no keyboard focus either.
    enabled: !isFuture
    focusRadius: DesignTokens.radiusS
    onClicked: pill.tapped(pill.date)

    Accessible.name: Qt.formatDate(date, "dddd d MMMM") + ", " + Durations.spoken(loggedTimeLabel) + " logged"
                     + (hasPendingTime ? ", time to log" : "") + (isSelected ? ", selected" : "")
    Accessible.selectable: true
    Accessible.selected: isSelected

    // The current day's soft glow, radius 9: one-pixel rings fading outwards (drawn by any scene graph backend,
    // shaders or not).
    Repeater {
        model: pill.isCurrent ? 9 : 0
        Rectangle {
            id: glow
            required property int index
            readonly property real spread: index + 1
            x: -glow.spread
            y: -glow.spread
            width: (glow.parent?.width ?? 0) + 2 * glow.spread
            height: (glow.parent?.height ?? 0) + 2 * glow.spread
            radius: DesignTokens.radiusS + glow.spread
            color: "transparent"
            border.width: DesignTokens.hairline
            border.color: DesignTokens.withOpacity(DesignTokens.currentDayGlow, 0.3 * Math.pow(1 - glow.index / 9, 2))
        }
    }
    Rectangle {
        id: background
        anchors.fill: parent
        radius: DesignTokens.radiusS
        color: pill.isCurrent ? "white"
             : pill.isFuture ? "transparent"
             : pill.isSelected ? DesignTokens.withOpacity(DesignTokens.accentGreen, 0.2)
             : pill.hovered ? DesignTokens.datePillPastHoverBg : DesignTokens.datePillPastBg
        border.width: pill.isCurrent || (pill.isSelected && !pill.isFuture) ? 1 : 0
        border.color: pill.isCurrent ? DesignTokens.datePillBorderSubtle : DesignTokens.accentGreen
    }
    // Future days: a dashed outline.
    Loader {
        anchors.fill: parent
        active: pill.isFuture
        sourceComponent: Shape {
            id: outline
            readonly property real r: 4
            readonly property real inset: 0.5
            ShapePath {
                strokeColor: DesignTokens.datePillFutureBorder
                strokeWidth: 1
                strokeStyle: ShapePath.DashLine
                dashPattern: [3, 3]
                fillColor: "transparent"
                startX: outline.r + outline.inset; startY: outline.inset
                PathLine { x: outline.width - outline.r - outline.inset; y: outline.inset }
                PathArc { x: outline.width - outline.inset; y: outline.r + outline.inset; radiusX: outline.r; radiusY: outline.r }
                PathLine { x: outline.width - outline.inset; y: outline.height - outline.r - outline.inset }
                PathArc { x: outline.width - outline.r - outline.inset; y: outline.height - outline.inset; radiusX: outline.r; radiusY: outline.r }
                PathLine { x: outline.r + outline.inset; y: outline.height - outline.inset }
                PathArc { x: outline.inset; y: outline.height - outline.r - outline.inset; radiusX: outline.r; radiusY: outline.r }
                PathLine { x: outline.inset; y: outline.r + outline.inset }
                PathArc { x: outline.r + outline.inset; y: outline.inset; radiusX: outline.r; radiusY: outline.r }
            }
        }
    }

    Column {
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: DesignTokens.spacingS }
        spacing: DesignTokens.spacing2XS
        Text {
            text: pill.dayLabel
            font: DesignTokens.bodyXXSRegular
            color: pill.isCurrent ? DesignTokens.primaryText : DesignTokens.whiteTextInactive
        }
        Text {
            text: pill.loggedTimeLabel
            font: DesignTokens.bodyXXSSemibold
            color: pill.isCurrent ? DesignTokens.brandPrimary : DesignTokens.whiteText
        }
    }
    Rectangle {
        visible: pill.hasPendingTime
        anchors { right: parent.right; top: parent.top; margins: 7 }
        width: DesignTokens.dotS
        height: DesignTokens.dotS
        radius: width / 2
        color: DesignTokens.pendingDotOrange
    }
    Rectangle {
        id: bar
        anchors {
            left: parent.left
            bottom: parent.bottom
            leftMargin: DesignTokens.spacingS
            bottomMargin: DesignTokens.spacingS
        }
        width: (pill.width - 2 * DesignTokens.spacingS) * Math.max(0, Math.min(1, pill.loggedRatio))
        height: 4
        radius: 2
        color: DesignTokens.accentGreen
        visible: width > 0
    }
}
