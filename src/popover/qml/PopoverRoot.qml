import QtQuick
import Kelvora.Ui
import Kelvora.Popover

// The single view the popover window shows. (Minimal until the screens arrive.)
Rectangle {
    id: root
    required property LivePopoverViewModel viewModel

    implicitWidth: 500
    implicitHeight: 400
    radius: 16
    color: DesignTokens.panelBackground

    Text {
        anchors.centerIn: parent
        text: "Kelvora"
        font: DesignTokens.titleXL
        color: DesignTokens.whiteText
    }
}
