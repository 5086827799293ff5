pragma Singleton
import QtQuick

// The application's own icons by role: the asset, and the symbol drawn when there is no asset.
QtObject {
    readonly property var home: ({ assetName: "icon-home", systemName: "house.fill" })
    readonly property var accountCircle: ({ assetName: "icon-account-circle", systemName: "person.circle.fill" })
}
