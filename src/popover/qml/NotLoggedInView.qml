import QtQuick
import Kelvora.Ui

// Signed out: one card with the sign-in button, and the way to an account.
ScreenFrame {
    id: view
    isLoggedIn: false
    property string keyringNotice
    property string signInAddress
    signal login()
    signal signup()

    WhiteCard {
        spacing: DesignTokens.spacing2XL
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Log In and start Recording your Day!"
            font: DesignTokens.tight(DesignTokens.titleXL)
            color: DesignTokens.primaryText
        }
        PrimaryButton {
            objectName: "loginButton"
            width: parent.width
            title: "Log In"
            onClicked: view.login()
        }
        SignInHelp {
            width: parent.width
            keyringNotice: view.keyringNotice
            signInAddress: view.signInAddress
        }
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        Text {
            text: "No account yet? "
            font: DesignTokens.tight(DesignTokens.bodyS)
            color: DesignTokens.whiteTextInactive
            anchors.verticalCenter: parent.verticalCenter
        }
        TextLink {
            objectName: "signupLink"
            text: "Sign Up"
            font: DesignTokens.tight(DesignTokens.bodyM)
            anchors.verticalCenter: parent.verticalCenter
            onClicked: view.signup()
        }
    }
}
