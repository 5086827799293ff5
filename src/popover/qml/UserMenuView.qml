pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import QtQuick.Templates as T
import Kelvora.Ui

// The user menu's card: who is signed in, the version, and four entries. Choosing an entry closes the menu first.
Rectangle {
    id: view
    property string userName
    property string jobTitle
    property string userEmail
    property string appVersion
    signal close()
    signal dashboard()
    signal profileSettings()
    signal logOut()
    signal closeApp()
    // The first control, where the keyboard focus goes when the menu opens.
    readonly property Item firstControl: closeButton

    width: DesignTokens.menuWidth
    Accessible.role: Accessible.PopupMenu
    Accessible.name: "Account menu"
    height: column.implicitHeight + 24
    radius: DesignTokens.radiusL
    color: DesignTokens.whiteText
    border.width: DesignTokens.hairline
    border.color: DesignTokens.greyscaleG2

    Column {
        id: column
        x: DesignTokens.spacingXL
        y: DesignTokens.spacingXL
        width: parent.width - 2 * DesignTokens.spacingXL
        spacing: DesignTokens.spacing2XS
        Item {
            width: parent.width
            height: Math.max(nameText.implicitHeight, 24)
            Text {
                id: nameText
                anchors.left: parent.left
                anchors.right: closeButton.left
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: DesignTokens.spacingS
                elide: Text.ElideRight
                text: view.userName
                font: DesignTokens.tight(DesignTokens.titleLMedium)
                color: DesignTokens.primaryText
            }
            IconOnlyButton {
                id: closeButton
                objectName: "userMenuClose"
                width: DesignTokens.smallButtonSize
                height: DesignTokens.smallButtonSize
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                assetName: "icon-close"
                color: DesignTokens.mutedText
                text: "Close"
                onClicked: view.close()
            }
        }
        Repeater {
            model: [view.jobTitle, view.userEmail]
            Text {
                required property string modelData
                visible: modelData !== ""
                width: parent.width
                leftPadding: DesignTokens.spacingS
                elide: Text.ElideRight
                text: modelData
                font: DesignTokens.bodyS
                color: DesignTokens.mutedText
            }
        }
        Text {
            leftPadding: DesignTokens.spacingS
            topPadding: DesignTokens.spacing2XS
            bottomPadding: DesignTokens.spacingS
            text: "Kelvora App v." + view.appVersion
            font: DesignTokens.bodyXXSRegular
            color: DesignTokens.extraMutedText
        }
        Rectangle { width: parent.width; height: DesignTokens.hairline; color: DesignTokens.greyscaleG2 }
        Item { width: 1; height: DesignTokens.spacingXS }
        Repeater {
            model: [
                { icon: "icon-home-menu", title: "Go To Dashboard", action: view.dashboard },
                { icon: "icon-settings", title: "Profile Settings", action: view.profileSettings },
                { icon: "icon-power", title: "Log Out", action: view.logOut },
                { icon: "icon-close-app", title: "Close App", action: view.closeApp },
            ]
            // A menu item to a screen reader, pressed there as with Space or Return here.
            T.MenuItem {
                id: entry
                required property var modelData
                objectName: modelData.title
                width: parent.width
                height: DesignTokens.rowHeight
                text: modelData.title
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                // Menu items get no press action of their own from Qt.
                Accessible.onPressAction: entry.clicked()
                Keys.onReturnPressed: entry.clicked()
                Keys.onEnterPressed: entry.clicked()
                onClicked: {
                    view.close()
                    entry.modelData.action()
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                FocusRing { visible: entry.visualFocus }
                Rectangle {
                    anchors.fill: parent
                    radius: DesignTokens.radiusM
                    // A window hidden under the pointer never hears it leave: only an active window shows hover.
                    color: entry.hovered && entry.Window.active ? DesignTokens.greyscaleG1 : "transparent"
                }
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: DesignTokens.spacingS
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: DesignTokens.spacingL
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
            }
        }
    }
}
