import QtQuick
import QtQuick.Window
import Kelvora.Ui

// Every screen draws inside this: 500 wide, as tall as its content, rounded, on the panel colour. There is no
// system material to put behind it on Linux: where the window is see-through (the desktop composites and the
// window was made transparent) the panel colour keeps its 0.9 opacity; otherwise it is drawn opaque.
Item {
    id: shell
    default property alias content: column.data
    readonly property bool translucent: Window.window !== null && Window.window.color.a < 1

    implicitWidth: DesignTokens.popoverWidth
    implicitHeight: column.implicitHeight

    Rectangle {
        anchors.fill: parent
        radius: DesignTokens.radiusL
        color: shell.translucent ? DesignTokens.panelBackground
                                 : DesignTokens.withOpacity(DesignTokens.panelBackground, 1 / DesignTokens.panelBackground.a)
    }
    Column {
        id: column
        width: parent.width
    }
}
