import QtQuick
import Kelvora.Ui

// "Week" or "Month".
Row {
    id: toggle
    property string mode: "week"   // "week" or "month"
    spacing: DesignTokens.spacingXS

    ToggleTabButton {
        objectName: "weekTab"
        title: "Week"
        isActive: toggle.mode === "week"
        onClicked: toggle.mode = "week"
    }
    ToggleTabButton {
        objectName: "monthTab"
        title: "Month"
        isActive: toggle.mode === "month"
        onClicked: toggle.mode = "month"
    }
}
