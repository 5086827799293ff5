import QtQuick
import QtQuick.Shapes
import Kelvora.Ui

// The top of a screen (the header and, on the day screens, the calendar) over the section's gradient, with the
// popover's rounded top corners. pixelBased: the dark band ends 140 down whatever the height; recording: the
// band turns red.
Item {
    id: section
    default property alias content: column.data
    property bool pixelBased: false
    property bool recording: false
    property real bottomPadding: 0

    readonly property real radius: DesignTokens.radiusL
    readonly property var stops: DesignTokens.primarySectionStops(height, pixelBased)
    readonly property var line: ScreenRules.unitPointGradient(width, height, DesignTokens.primarySectionFrom,
                                                              DesignTokens.primarySectionTo)

    width: parent ? parent.width : DesignTokens.popoverWidth
    implicitHeight: column.implicitHeight + bottomPadding

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: section.line.x1; y1: section.line.y1
                x2: section.line.x2; y2: section.line.y2
                GradientStop {
                    position: section.stops[0]
                    color: section.recording ? DesignTokens.primarySectionRecordingStart
                                             : DesignTokens.primarySectionStart
                }
                GradientStop { position: section.stops[1]; color: DesignTokens.primarySectionEnd }
            }
            startX: 0; startY: section.height
            PathLine { x: 0; y: section.radius }
            PathArc { x: section.radius; y: 0; radiusX: section.radius; radiusY: section.radius }
            PathLine { x: section.width - section.radius; y: 0 }
            PathArc { x: section.width; y: section.radius; radiusX: section.radius; radiusY: section.radius }
            PathLine { x: section.width; y: section.height }
            PathLine { x: 0; y: section.height }
        }
    }
    Column {
        id: column
        width: parent.width
    }
}
