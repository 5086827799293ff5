import QtQuick
import Kelvora.Ui
import Kelvora.Setup

// The setup checklist: a header with the mark and a close button, the four steps (sign in, reading windows,
// notifications, open at login) drawn from the model's state, and a footer that either says permissions are
// missing or lets the person go once signed in with windows readable.
Item {
    id: root
    required property SetupChecklistModel model
    // Where "See Privacy & Trust" leads.
    property string privacyUrl
    // How to get the tray icon while the desktop shows none ("" while it shows one).
    property string trayHint: root.model.trayHint !== undefined ? root.model.trayHint : ""
    // The height the window may take on its screen (the controller sets it); beyond it the steps scroll.
    property real availableHeight: Infinity
    signal done()
    signal close()
    // A link for the desktop to open (the checklist's own links never leave it).
    signal openLink(string url)

    readonly property string signInTone: model.isSignedIn ? "done" : "toDo"
    readonly property string accessibilityTone: model.accessibility === "granted" ? "done"
                                              : model.accessibility === "staleSuspected" ? "attention" : "toDo"
    readonly property string notificationsTone: model.notifications === "allowed" ? "done"
                                              : model.notifications === "refused" ? "attention" : "toDo"
    readonly property bool loginItemNeedsApproval: model.loginItem === "requiresApproval"
    readonly property string loginItemTone: loginItemNeedsApproval || model.loginItemError !== "" ? "attention"
                                          : model.loginItem === "on" ? "done" : "toDo"

    function activateLink(url) {
        if (url === SetupChecklistStyle.loginItemsActionURL)
            root.model.performLoginItemAction()
        else
            root.openLink(url)
    }

    // The keys go here when the window opens: Tab then walks the controls from the close button down.
    focus: true
    implicitWidth: card.width + 2
    implicitHeight: card.height + 2

    Shortcut {
        sequence: "Esc"
        onActivated: root.close()
    }

    Item {
        id: card
        x: 1
        y: 1
        width: 759
        height: Math.min(stack.implicitHeight + 2 * SetupChecklistStyle.cardPadding, root.availableHeight - 2)

        // The artwork is centred behind the content and cut to the card's rounded shape.
        SetupChecklistBackground {
            anchors.fill: parent
            source: ":/kelvora/assets/setup-background.svg"
            artworkSize: Qt.size(760, 700)
            radius: SetupChecklistStyle.cardRadius
            Accessible.ignored: true
        }
        // The window has no frame: its background moves it.
        MouseArea {
            anchors.fill: parent
            onPressed: if (root.Window.window) root.Window.window.startSystemMove()
        }

        ScreenScroller {
            id: scroller
            anchors.fill: parent
            contentHeight: stack.implicitHeight + 2 * SetupChecklistStyle.cardPadding
            cueInset: SetupChecklistStyle.cardRadius
        }
        Column {
            id: stack
            parent: scroller.contentItem
            x: SetupChecklistStyle.cardPadding
            y: SetupChecklistStyle.cardPadding
            width: card.width - 2 * SetupChecklistStyle.cardPadding
            spacing: 49

            Row {
                id: header
                width: stack.width
                spacing: DesignTokens.spacingL
                Image {
                    width: SetupChecklistStyle.symbolWidth
                    height: 50
                    sourceSize.width: 70
                    sourceSize.height: 100
                    source: "qrc:/kelvora/assets/setup-kelvora-symbol.svg"
                    Accessible.ignored: true
                }
                Column {
                    width: header.width - SetupChecklistStyle.symbolWidth - closeButton.width - 2 * header.spacing
                    leftPadding: 14
                    spacing: DesignTokens.spacingXS
                    Text {
                        text: "Set up Kelvora on this computer"
                        font: SetupChecklistStyle.titleFont
                        color: DesignTokens.whiteText
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    SetupBodyText {
                        width: parent.width - parent.leftPadding
                        plain: "Let’s help you start understanding your time"
                    }
                }
                SetupChecklistCloseButton {
                    id: closeButton
                    objectName: "closeButton"
                    onClicked: root.close()
                }
            }

            Column {
                width: SetupChecklistStyle.stepsWidth
                spacing: DesignTokens.spacingL

                Column {
                    width: parent.width
                    spacing: 5

                    SetupChecklistRow {
                        objectName: "signInRow"
                        width: parent.width
                        tone: root.signInTone
                        icon: "setup-account-circle"
                        title: "1 - Sign In"
                        line: "Connect this computer to your Kelvora account"
                        trailing: root.model.isSignedIn ? null : signInButton
                    }
                    SignInHelp {
                        width: parent.width
                        textColor: DesignTokens.whiteText
                        buttonColor: SetupChecklistStyle.button
                        keyringNotice: root.model.isSignedIn ? "" : root.model.keyringNotice
                        signInAddress: root.model.isSignedIn ? "" : root.model.signInAddress
                    }
                    SetupChecklistRow {
                        objectName: "accessibilityRow"
                        width: parent.width
                        tone: root.accessibilityTone
                        icon: "setup-check"
                        title: "2 - Allow Accessibility"
                        line: root.model.accessibility === "staleSuspected"
                              ? "The switch may look on, but Kelvora can’t use it. Turn it off and on again."
                              : "Kelvora notes which app you’re in and its window title - never what you type or what’s on screen."
                        // Why windows cannot be read here, in words the person can act on.
                        extra: root.model.accessibility !== "granted" && root.model.accessibilityReason !== ""
                               ? accessibilityReason : null
                        trailing: root.model.accessibility === "granted" ? null : accessibilityButton
                    }
                    SetupChecklistRow {
                        objectName: "notificationsRow"
                        width: parent.width
                        tone: root.notificationsTone
                        icon: "setup-notifications-active"
                        title: "3 - Allow Notifications"
                        isOptional: true
                        line: root.model.notifications === "refused"
                              ? "You turned them off before, so they can only be turned on in your desktop’s settings."
                              : "Kelvora reminds you to start recording at the start of your day and also to log your work at the end."
                        trailing: root.model.notifications === "allowed" ? null : notificationsButton
                    }
                    SetupChecklistRow {
                        objectName: "loginItemRow"
                        width: parent.width
                        tone: root.loginItemTone
                        icon: "setup-expand-content"
                        title: "4 - Open at login"
                        isOptional: true
                        line: "Kelvora starts when you log in, so tracking is ready without opening it."
                        extra: root.loginItemTone === "attention" ? loginItemExtra : null
                        trailing: loginItemSwitch
                    }
                }

                SetupBodyText {
                    objectName: "trayHint"
                    visible: root.trayHint !== ""
                    width: parent.width
                    plain: root.trayHint
                }

                Row {
                    id: footer
                    objectName: "footer"
                    width: parent.width
                    spacing: DesignTokens.spacingL
                    topPadding: DesignTokens.spacingL
                    height: Math.max(DesignTokens.controlHeight, footerText.height, footerButton.height) + topPadding

                    IconView {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.verticalCenterOffset: footer.topPadding / 2
                        width: DesignTokens.iconM
                        height: DesignTokens.iconM
                        assetName: root.model.isDoneAvailable ? "setup-check-circle" : "setup-error"
                        color: root.model.isDoneAvailable ? SetupChecklistStyle.done : SetupChecklistStyle.attention
                    }
                    SetupBodyText {
                        id: footerText
                        objectName: "footerText"
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.verticalCenterOffset: footer.topPadding / 2
                        width: footer.width - DesignTokens.iconM - footer.spacing
                               - (footerButton.visible ? footerButton.width + footer.spacing : 0)
                        plain: root.model.isDoneAvailable ? "You’re ready" : "Kelvora needs your permissions. "
                        // Without a page to open the words would be a link that goes nowhere.
                        link: root.model.isDoneAvailable || root.privacyUrl === "" ? "" : "See Privacy & Trust"
                        url: root.privacyUrl
                        onLinkActivated: link => root.activateLink(link)
                    }
                    PrimaryButton {
                        id: footerButton
                        objectName: "letsGoButton"
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.verticalCenterOffset: footer.topPadding / 2
                        visible: root.model.isDoneAvailable
                        title: "Let’s go"
                        backgroundColor: SetupChecklistStyle.button
                        onClicked: root.done()
                    }
                }
            }
        }
    }

    // The stroke sits inside the card's outer edge, one wider in radius than the cut.
    Rectangle {
        anchors.fill: parent
        radius: SetupChecklistStyle.cardRadius + DesignTokens.hairline
        color: "transparent"
        border.width: DesignTokens.hairline
        border.color: SetupChecklistStyle.border
    }

    // The rows' controls and extras; each row shows the one its state asks for.
    readonly property list<Item> rowItems: [
        PrimaryButton {
            id: signInButton
            objectName: "signInButton"
            title: "Sign In"
            backgroundColor: SetupChecklistStyle.button
            onClicked: root.model.signIn()
        },
        PrimaryButton {
            id: accessibilityButton
            objectName: "accessibilityButton"
            title: root.model.accessibility === "staleSuspected" ? "Fix" : "Allow"
            Accessible.name: title + " Accessibility"
            backgroundColor: SetupChecklistStyle.button
            onClicked: root.model.performAccessibilityAction()
        },
        PrimaryButton {
            id: notificationsButton
            objectName: "notificationsButton"
            title: root.model.notifications === "refused" ? "Fix" : "Allow"
            Accessible.name: title + " Notifications"
            backgroundColor: SetupChecklistStyle.button
            onClicked: root.model.performNotificationAction()
        },
        SetupChecklistSwitch {
            id: loginItemSwitch
            objectName: "loginItemSwitch"
            label: "Open at login"
            checked: root.model.isOpenAtLoginOn
            interactive: !root.loginItemNeedsApproval
            onChangeRequested: on => root.model.setOpenAtLogin(on)
        },
        SetupBodyText {
            id: accessibilityReason
            topPadding: DesignTokens.spacingXS + extraLeading / 2
            plain: root.model.accessibilityReason
        },
        SetupBodyText {
            id: loginItemExtra
            objectName: "loginItemExtra"
            topPadding: DesignTokens.spacingL + extraLeading / 2
            plain: root.loginItemNeedsApproval ? "It’s turned off in your desktop’s background apps settings. "
                                               : root.model.loginItemError
            link: root.loginItemNeedsApproval ? "Open Background Apps" : ""
            url: SetupChecklistStyle.loginItemsActionURL
            onLinkActivated: link => root.activateLink(link)
        }
    ]
}
