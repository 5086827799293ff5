import QtQuick

// An icon that turns continuously while running (on the render thread: it costs the GUI thread nothing).
IconView {
    id: icon
    property bool running: true
    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
        running: icon.running && icon.visible
    }
}
