import QtQuick

// An image asset drawn as a template: the artwork's shape in one tint. Without an asset, the symbol of that name.
Item {
    id: root
    property string assetName
    property string systemName
    property color color: DesignTokens.whiteText
    readonly property string name: assetName !== "" ? assetName : systemName

    implicitWidth: DesignTokens.iconM
    implicitHeight: DesignTokens.iconM

    Image {
        anchors.fill: parent
        // The tint travels in the address: every colour is drawn once and then cached.
        source: root.name === "" ? "" : "image://icon/" + root.name + "/" + root.color.toString().substring(1)
        // The item's own size, set before the image completes: the image's anchored width and height arrive one
        // after the other, and would draw every icon once more at a half-set size, left to the cache's slow expiry.
        sourceSize.width: Math.ceil(root.width)
        sourceSize.height: Math.ceil(root.height)
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}
