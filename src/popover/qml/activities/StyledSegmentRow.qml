import QtQuick
import Kelvora.Ui

// One recorded stretch: "HH:mm → HH:mm", and the running duration while it is being recorded.
ActivityRow {
    property string timeRange
    property bool isLiveOpen: false
    title: timeRange
    titleFont: DesignTokens.bodyS
    showsDuration: isLiveOpen
}
