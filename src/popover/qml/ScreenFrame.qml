import QtQuick
import QtQuick.Window
import Kelvora.Ui

// The frame every screen shares: the shell, the top section with the header (and whatever the screen puts under
// it), the body, and the user menu growing out of the avatar over all of it.
Item {
    id: screen
    property bool isLoggedIn: true
    property string userName
    property string jobTitle
    property string userEmail
    property string appVersion
    property bool isRecording: false
    property bool showsStartMyDay: false
    property bool pixelBasedTop: false
    property bool recordingTop: false
    property real bodySpacing: DesignTokens.spacingXL
    property alias topContent: topExtra.data
    default property alias body: bodyColumn.data
    // The height the window may take on its screen (the tray sets it); beyond it the whole screen scrolls.
    property real availableHeight: Infinity
    // The height the screen wants, before the available height cuts it.
    readonly property real naturalHeight: shell.implicitHeight

    // Screen-local: gone whenever the root shows another screen.
    property bool isUserMenuVisible: false
    property rect avatarFrame

    signal startMyDay()
    signal home()
    signal dashboard()
    signal profileSettings()
    signal logOut()
    signal closeApp()

    implicitWidth: shell.implicitWidth
    implicitHeight: Math.min(shell.implicitHeight, availableHeight)

    function toggleUserMenu() {
        const a = header.avatar
        avatarFrame = a.mapToItem(screen, 0, 0, a.width, a.height)
        isUserMenuVisible = !isUserMenuVisible
    }
    // The keyboard focus moves into the open menu and back to the avatar when it closes; while it is open the rest
    // of the screen takes no input, so Tab stays inside the menu. The ring shows only when the keyboard opened it.
    property bool menuOpenedByKeyboard: false
    onIsUserMenuVisibleChanged: {
        const reason = () => menuOpenedByKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason
        if (isUserMenuVisible) {
            menuOpenedByKeyboard = header.avatarHasKeyboardFocus
            userMenu.firstControl.forceActiveFocus(reason())
            shell.enabled = false
        } else {
            shell.enabled = true
            header.avatar.forceActiveFocus(reason())
        }
    }
    // Escape closes the open menu before anything else sees the key (the window closes on a second Escape).
    Shortcut {
        sequence: "Esc"
        enabled: screen.isUserMenuVisible
        onActivated: screen.isUserMenuVisible = false
    }

    ScreenScroller {
        id: scroller
        anchors.fill: parent
        contentHeight: shell.implicitHeight
    }
    PopoverShell {
        id: shell
        parent: scroller.contentItem
        width: screen.width
        TopSection {
            pixelBased: screen.pixelBasedTop
            recording: screen.recordingTop
            PopoverHeader {
                id: header
                isLoggedIn: screen.isLoggedIn
                userEmail: screen.userEmail
                isRecording: screen.isRecording
                showsStartMyDay: screen.showsStartMyDay
                onStartMyDay: screen.startMyDay()
                onHomePressed: screen.home()
                onUserPressed: screen.toggleUserMenu()
            }
            Column {
                id: topExtra
                width: parent.width
            }
        }
        Column {
            id: bodyColumn
            x: DesignTokens.screenPadding
            width: parent.width - 2 * DesignTokens.screenPadding
            topPadding: DesignTokens.screenPadding
            bottomPadding: DesignTokens.screenPadding
            spacing: screen.bodySpacing
        }
    }

    // A popover closed with its menu open comes back without it.
    Connections {
        target: screen.Window.window
        function onVisibleChanged() {
            if (!screen.Window.window.visible)
                screen.isUserMenuVisible = false
        }
    }

    // A tap anywhere outside the open menu (the avatar included) closes it.
    MouseArea {
        objectName: "userMenuOutside"
        anchors.fill: parent
        visible: screen.isUserMenuVisible
        onClicked: screen.isUserMenuVisible = false
    }
    MaterialMenuTransition {
        anchors.fill: parent
        avatarFrame: screen.avatarFrame
        finalPosition: Qt.point(screen.width - menuWidth - 10, 10)
        isPresented: screen.isUserMenuVisible
        UserMenuView {
            id: userMenu
            objectName: "userMenu"
            userName: screen.userName
            jobTitle: screen.jobTitle
            userEmail: screen.userEmail
            appVersion: screen.appVersion
            onClose: screen.isUserMenuVisible = false
            onDashboard: screen.dashboard()
            onProfileSettings: screen.profileSettings()
            onLogOut: screen.logOut()
            onCloseApp: screen.closeApp()
        }
    }
}
