import QtQuick
import QtQuick.Window
import Kelvora.Ui

// The user menu's card: who is signed in, the version, and four entries. Choosing an entry closes the menu first.
Rectangle {
    id: menu
    property string userName
    property string jobTitle
    property string userEmail
    property string appVersion
    signal close()
    signal dashboard()
    signal profileSettings()
    signal logOut()
    signal closeApp()

    width: 250
    height: column.implicitHeight + 24
    radius: 16
    color: DesignTokens.whiteText
    border.width: 1
    border.color: DesignTokens.greyscaleG2

    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 2
        Item {
            width: parent.width
            height: Math.max(nameText.implicitHeight, 24)
            Text {
                id: nameText
                anchors.left: parent.left
                anchors.right: closeButton.left
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 6
                elide: Text.ElideRight
                text: menu.userName
                font: DesignTokens.tight(DesignTokens.titleLMedium)
                color: DesignTokens.primaryText
            }
            IconOnlyButton {
                id: closeButton
                objectName: "userMenuClose"
                width: 24
                height: 24
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                assetName: "icon-close"
                color: DesignTokens.mutedText
                accessibleName: "Close"
                onClicked: menu.close()
            }
        }
        Repeater {
            model: [menu.jobTitle, menu.userEmail]
            Text {
                required property string modelData
                visible: modelData !== ""
                width: parent.width
                leftPadding: 6
                elide: Text.ElideRight
                text: modelData
                font: DesignTokens.bodyS
                color: DesignTokens.mutedText
            }
        }
        Text {
            leftPadding: 6
            topPadding: 2
            bottomPadding: 6
            text: "Kelvora App v." + menu.appVersion
            font: DesignTokens.bodyXXSRegular
            color: DesignTokens.extraMutedText
        }
        Rectangle { width: parent.width; height: 1; color: DesignTokens.greyscaleG2 }
        Item { width: 1; height: 4 }
        Repeater {
            model: [
                { icon: "icon-home-menu", title: "Go To Dashboard", action: menu.dashboard },
                { icon: "icon-settings", title: "Profile Settings", action: menu.profileSettings },
                { icon: "icon-power", title: "Log Out", action: menu.logOut },
                { icon: "icon-close-app", title: "Close App", action: menu.closeApp },
            ]
            Rectangle {
                id: entry
                required property var modelData
                objectName: modelData.title
                width: parent.width
                height: 36
                radius: 8
                // A window hidden under the pointer never hears it leave: only an active window shows hover.
                color: entryArea.containsMouse && entry.Window.active ? DesignTokens.greyscaleG1 : "transparent"
                Accessible.role: Accessible.MenuItem
                Accessible.name: entry.modelData.title
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    IconView {
                        assetName: entry.modelData.icon
                        color: DesignTokens.brandPrimary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: entry.modelData.title
                        font: DesignTokens.tight(DesignTokens.bodyMRegular)
                        color: DesignTokens.primaryText
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                MouseArea {
                    id: entryArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        menu.close()
                        entry.modelData.action()
                    }
                }
            }
        }
    }
}
