import QtQuick

// "Week" or "Month".
Row {
    id: toggle
    property string mode: "week"   // "week" or "month"
    spacing: 4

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
