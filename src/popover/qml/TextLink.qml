import QtQuick
import Kelvora.Ui

// A line of text that acts like a link, with an optional trailing icon.
Item {
    id: link
    property string text
    property string icon
    property color color: DesignTokens.whiteText
    property font font: DesignTokens.tight(DesignTokens.bodyS)
    property real iconRotation: 0
    signal clicked()

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(row.implicitHeight, 20)

    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: link.clicked()

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            text: link.text
            font.family: link.font.family
            font.pixelSize: link.font.pixelSize
            font.weight: link.font.weight
            font.letterSpacing: link.font.letterSpacing
            font.underline: area.containsMouse
            color: link.color
            anchors.verticalCenter: parent.verticalCenter
        }
        IconView {
            visible: link.icon !== ""
            assetName: link.icon
            color: link.color
            rotation: link.iconRotation
            anchors.verticalCenter: parent.verticalCenter
            Behavior on rotation { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: link.clicked()
    }
}
