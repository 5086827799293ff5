import QtQuick
import Kelvora.Ui

// One step of the checklist: a tile in the tone's colour with the step's icon, the title (and "optional"), the
// explanatory line, an optional extra under it, and the step's control at the right.
Rectangle {
    id: row
    property string tone: "toDo"   // "toDo", "done" or "attention"
    property string icon
    property string title
    property bool isOptional: false
    property string line
    // Items the row shows under the line and at its right (null: none); the row places them.
    property Item extra
    property Item trailing
    readonly property Item extraItem: extra
    readonly property Item trailingItem: trailing
    onExtraChanged: if (extra) extra.width = Qt.binding(() => extraSlot.width)

    implicitWidth: SetupChecklistStyle.stepsWidth
    implicitHeight: Math.max(group.implicitHeight, trailingSlot.implicitHeight) + 2 * padding
    readonly property real padding: DesignTokens.spacingL
    radius: 14
    color: SetupChecklistStyle.rowColor(tone)

    Item {
        id: group
        x: row.padding
        y: row.padding
        width: 375
        implicitHeight: Math.max(tile.height, texts.implicitHeight)

        Rectangle {
            id: tile
            width: SetupChecklistStyle.tileSize
            height: SetupChecklistStyle.tileSize
            radius: DesignTokens.radiusL
            color: SetupChecklistStyle.tileColor(row.tone)
            Accessible.role: Accessible.Graphic
            Accessible.name: SetupChecklistStyle.toneLabel(row.tone)
            IconView {
                anchors.centerIn: parent
                width: SetupChecklistStyle.rowIconSize
                height: SetupChecklistStyle.rowIconSize
                assetName: row.icon
            }
        }
        Column {
            id: texts
            x: tile.width + 15
            width: group.width - x
            spacing: DesignTokens.spacing2XS
            Row {
                Text {
                    id: titleText
                    text: row.title
                    font: SetupChecklistStyle.rowTitleFont
                    color: DesignTokens.whiteText
                    height: SetupChecklistStyle.rowTitleHeight
                    verticalAlignment: Text.AlignVCenter
                }
                Text {
                    visible: row.isOptional
                    text: " · "
                    font: SetupChecklistStyle.rowTitleFont
                    color: SetupChecklistStyle.mutedWhite
                    height: SetupChecklistStyle.rowTitleHeight
                    verticalAlignment: Text.AlignVCenter
                }
                Text {
                    visible: row.isOptional
                    text: "optional"
                    font: SetupChecklistStyle.rowTitleRegularFont
                    color: SetupChecklistStyle.mutedWhite
                    height: SetupChecklistStyle.rowTitleHeight
                    verticalAlignment: Text.AlignVCenter
                }
            }
            SetupBodyText {
                width: texts.width
                plain: row.line
            }
            Item {
                id: extraSlot
                width: texts.width
                implicitHeight: row.extra ? row.extra.implicitHeight : 0
                children: row.extra ? [row.extra] : []
            }
        }
    }
    Item {
        id: trailingSlot
        anchors.right: parent.right
        anchors.rightMargin: row.padding
        y: row.padding
        implicitWidth: row.trailing ? row.trailing.implicitWidth : 0
        implicitHeight: row.trailing ? row.trailing.implicitHeight : 0
        width: implicitWidth
        height: implicitHeight
        children: row.trailing ? [row.trailing] : []
    }
}
