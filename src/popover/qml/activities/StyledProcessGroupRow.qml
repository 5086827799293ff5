import QtQuick
import Kelvora.Ui

// A window of an application: its title (13), "(No title)" when it has none.
ActivityRow {
    property string windowTitle
    title: windowTitle
    titleFont: DesignTokens.bodyS
    isExpandable: true
}
