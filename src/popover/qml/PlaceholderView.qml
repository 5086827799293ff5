import QtQuick
import Kelvora.Ui

// A screen that is not built: its title, a line and "Coming Soon".
PopoverShell {
    id: view
    property string title
    property string description

    Item {
        width: parent.width
        height: 400
        Column {
            anchors.centerIn: parent
            width: parent.width - 60
            spacing: DesignTokens.spacingM
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: view.title
                font: DesignTokens.tight(DesignTokens.titleXL)
                color: DesignTokens.whiteText
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: view.description
                font: DesignTokens.tight(DesignTokens.bodyM)
                color: DesignTokens.whiteText
                opacity: 0.7
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Coming Soon"
                font: DesignTokens.bodyXSRegular
                color: DesignTokens.whiteText
                opacity: 0.5
            }
        }
    }
}
