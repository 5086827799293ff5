import QtQuick
import Kelvora.Ui

// The row at the top of every screen: the logo (and "REC" while recording) at the left; the start/pause button,
// home and the avatar at the right. It lies on the top section's gradient and casts the header shadow.
Item {
    id: header
    property bool isLoggedIn: true
    property string userEmail
    property bool isRecording: false
    property bool showsStartMyDay: false
    // The avatar, so that the screen can grow the user menu out of its frame.
    readonly property Item avatar: avatarButton
    readonly property bool avatarHasKeyboardFocus: avatarButton.visualFocus
    signal startMyDay()
    signal homePressed()
    signal userPressed()

    width: parent ? parent.width : DesignTokens.popoverWidth
    implicitHeight: 70
    // The header's row reads as a tool bar.
    Accessible.role: Accessible.ToolBar
    Accessible.name: "Kelvora"

    // The header shadow as a gradient below the row: the same on every renderer, and no shader effect to build on
    // the first open.
    Rectangle {
        anchors.top: parent.bottom
        width: parent.width
        height: DesignTokens.shadowRadius + DesignTokens.shadowOffsetY
        gradient: Gradient {
            GradientStop { position: 0; color: DesignTokens.headerShadowColor }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: DesignTokens.screenPadding
        anchors.verticalCenter: parent.verticalCenter
        spacing: DesignTokens.spacingL
        KelvoraLogo { anchors.verticalCenter: parent.verticalCenter }
        Row {
            objectName: "recordingIndicator"
            visible: header.isRecording
            anchors.verticalCenter: parent.verticalCenter
            spacing: DesignTokens.spacingXS
            IconView {
                width: DesignTokens.iconS
                height: DesignTokens.iconS
                assetName: "icon-recording"
                color: DesignTokens.pauseButton
                anchors.verticalCenter: parent.verticalCenter
            }
            Accessible.role: Accessible.StaticText
            Accessible.name: "Recording"
            Text {
                text: "REC"
                font: DesignTokens.tight(DesignTokens.bodyXXSSemibold)
                color: DesignTokens.whiteText
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: DesignTokens.screenPadding
        anchors.verticalCenter: parent.verticalCenter
        spacing: DesignTokens.spacingS
        StartMyDayButton {
            objectName: "startMyDayButton"
            visible: header.showsStartMyDay
            isRecording: header.isRecording
            anchors.verticalCenter: parent.verticalCenter
            onClicked: header.startMyDay()
        }
        IconOnlyButton {
            objectName: "homeButton"
            assetName: AppIcon.home.assetName
            systemName: AppIcon.home.systemName
            text: "Go To Dashboard"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: header.homePressed()
        }
        ButtonBase {
            id: avatarButton
            objectName: "avatar"
            visible: header.isLoggedIn
            width: DesignTokens.avatarSize
            height: DesignTokens.avatarSize
            anchors.verticalCenter: parent.verticalCenter
            focusRadius: DesignTokens.avatarSize / 2
            text: header.userEmail !== "" ? header.userEmail : "Account"
            Accessible.description: "Opens the account menu"
            onClicked: header.userPressed()
            IconView {
                implicitWidth: DesignTokens.avatarSize
                implicitHeight: DesignTokens.avatarSize
                assetName: AppIcon.accountCircle.assetName
                systemName: AppIcon.accountCircle.systemName
                opacity: avatarButton.hovered ? 0.85 : 1
            }
        }
    }
}
