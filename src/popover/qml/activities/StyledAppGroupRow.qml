import QtQuick
import Kelvora.Ui

// An application: its icon and name (14), the time still to log, and the pending-time pill when it is partly logged.
ActivityRow {
    property string appName
    title: appName
    titleFont: DesignTokens.bodyMRegular
    isExpandable: true
    iconSource: appName === "" ? "" : "image://appicon/" + encodeURIComponent(appName)
}
