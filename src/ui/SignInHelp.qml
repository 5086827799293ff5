import QtQuick

// What keeps a sign-in from working, said where the person signs in: a locked keyring with what to do, and the
// sign-in page's address to open by hand when the browser did not open it (selectable, and a Copy Address button).
Column {
    id: root
    property string keyringNotice
    property string signInAddress
    property color textColor: DesignTokens.primaryText
    property var buttonColor: undefined   // undefined: the standard blue
    property bool copied: false

    visible: keyringNotice !== "" || signInAddress !== ""
    spacing: DesignTokens.spacingM
    onSignInAddressChanged: copied = false

    function copyAddress() {
        address.selectAll()
        address.copy()
        address.deselect()
        copied = true
    }

    Text {
        objectName: "keyringNotice"
        visible: root.keyringNotice !== ""
        width: parent.width
        wrapMode: Text.WordWrap
        text: root.keyringNotice
        font: DesignTokens.tight(DesignTokens.bodyS)
        color: root.textColor
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        visible: root.signInAddress !== ""
        width: parent.width
        wrapMode: Text.WordWrap
        text: "Your browser did not open. To sign in, open this address in a browser:"
        font: DesignTokens.tight(DesignTokens.bodyS)
        color: root.textColor
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    TextEdit {
        id: address
        objectName: "signInAddress"
        visible: root.signInAddress !== ""
        width: parent.width
        readOnly: true
        selectByMouse: true
        selectByKeyboard: true
        activeFocusOnTab: true
        wrapMode: TextEdit.WrapAnywhere
        text: root.signInAddress
        font: DesignTokens.tight(DesignTokens.bodyS)
        color: root.textColor
        selectionColor: DesignTokens.button
        Accessible.role: Accessible.EditableText
        Accessible.name: "Sign-in address"
        Accessible.description: text
    }
    PrimaryButton {
        objectName: "copyAddressButton"
        visible: root.signInAddress !== ""
        width: parent.width
        title: root.copied ? "Copied" : "Copy Address"
        backgroundColor: root.buttonColor
        Accessible.name: "Copy Address"
        onClicked: root.copyAddress()
    }
}
