import QtQuick

// The wordmark in its own colours.
Image {
    source: "qrc:/kelvora/assets/kelvora-logo.svg"
    width: 70.44
    height: 20
    sourceSize.width: Math.ceil(width * 2)
    sourceSize.height: Math.ceil(height * 2)
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.role: Accessible.Graphic
    Accessible.name: "Kelvora"
}
