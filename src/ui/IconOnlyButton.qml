import QtQuick

// An icon in a 40 × 40 frame; a light rounded background under the pointer.
Item {
    id: root
    property string assetName
    property string systemName
    property color color: DesignTokens.whiteText
    property bool isDisabled: false
    property string accessibleName
    signal clicked()

    implicitWidth: 40
    implicitHeight: 40
    opacity: isDisabled ? 0.4 : 1

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: if (area.enabled) root.clicked()

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: DesignTokens.datePillPastBg
        opacity: area.containsMouse ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: DesignTokens.hoverDuration; easing.type: Easing.InOutQuad } }
    }
    IconView {
        anchors.centerIn: parent
        assetName: root.assetName
        systemName: root.systemName
        color: root.color
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: !root.isDisabled
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
