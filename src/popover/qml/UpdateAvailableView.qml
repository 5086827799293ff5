import QtQuick
import Kelvora.Ui

// A newer version exists: what it brings and the download; "Later" only while the update is optional.
ScreenFrame {
    id: view
    property string newVersion
    property string releaseNotes
    property bool isRequired: false
    property string installedBuild
    signal downloadUpdate()
    signal later()

    WhiteCard {
        spacing: DesignTokens.spacingL
        IconView {
            width: DesignTokens.iconL
            height: DesignTokens.iconL
            anchors.horizontalCenter: parent.horizontalCenter
            assetName: "icon-smiley"
            color: DesignTokens.accentGreen
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "🚀 Kelvora Just Got Better"
            font: DesignTokens.tight(DesignTokens.titleXL)
            color: DesignTokens.primaryText
        }
        Repeater {
            model: ["New features. Fewer bugs. More awesome.",
                    "Download the latest version to keep tracking your work.",
                    "Promise, it's a quick one 😄"]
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
        Text {
            objectName: "releaseNotes"
            visible: view.releaseNotes !== ""
            width: parent.width
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            maximumLineCount: 8
            elide: Text.ElideRight
            text: view.releaseNotes
            font: DesignTokens.bodyS
            color: DesignTokens.primaryText
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Installed: " + view.appVersion + " (build " + view.installedBuild + ") · Latest: " + view.newVersion
            font: DesignTokens.bodyXXSRegular
            color: DesignTokens.mutedText
        }
        PrimaryButton {
            objectName: "downloadButton"
            width: parent.width
            title: "Download New App"
            iconName: "icon-arrow-circle-down"
            onClicked: view.downloadUpdate()
        }
        PrimaryButton {
            objectName: "laterButton"
            visible: !view.isRequired
            width: parent.width
            title: "Later"
            backgroundColor: DesignTokens.accentSecondary
            onClicked: view.later()
        }
    }
}
