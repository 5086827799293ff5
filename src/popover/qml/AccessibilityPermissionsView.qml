import QtQuick
import Kelvora.Ui

// Signed in, but Kelvora cannot read which window is in front: why it needs to, and the way to the checklist.
ScreenFrame {
    id: view
    signal enableAccessibility()
    signal whatWeTrack()

    WhiteCard {
        spacing: DesignTokens.spacingXL
        IconView {
            width: DesignTokens.iconL
            height: DesignTokens.iconL
            anchors.horizontalCenter: parent.horizontalCenter
            assetName: "icon-lock"
            color: DesignTokens.brandPrimary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Enable Accessibility to Start Tracking Time"
            font: DesignTokens.tight(DesignTokens.titleXL)
            color: DesignTokens.primaryText
        }
        Repeater {
            model: ["Kelvora notes which app you're in and its window title — never what you type or what's on screen.",
                    "Only time you choose to log leaves this computer."]
            Text {
                required property string modelData
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: modelData
                font: DesignTokens.bodyS
                color: DesignTokens.mutedText
            }
        }
        PrimaryButton {
            objectName: "enableAccessibilityButton"
            width: parent.width
            title: "Enable Accessibility"
            onClicked: view.enableAccessibility()
        }
        TextLink {
            objectName: "whatWeTrackLink"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "What we track and where it's stored"
            color: DesignTokens.button
            onClicked: view.whatWeTrack()
        }
    }
}
