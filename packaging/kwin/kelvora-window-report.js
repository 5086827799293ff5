// Tells Kelvora which window is active in KWin: its desktop-file name, window class, caption and process id,
// after each activation and each caption change of the active window. Kelvora loads this script over D-Bus with
// its own bus name filled in, and unloads it when it quits. The lock screen is reported as kscreenlocker_greet,
// which Kelvora never records.
const service = "@KELVORA_BUS_NAME@";
const path = "/com/kelvora/Kelvora/KWinWindowReport";
const iface = "com.kelvora.Kelvora.KWinWindowReport";

function report(window) {
    if (!window) {
        callDBus(service, path, iface, "WindowChanged", "", "", "", "");
        return;
    }
    const locked = window.lockScreen === true;
    callDBus(service, path, iface, "WindowChanged",
             locked ? "kscreenlocker_greet" : String(window.desktopFileName || ""),
             String(window.resourceClass || ""), locked ? "" : String(window.caption || ""),
             String(window.pid || 0));
}

let watched = null;
function captionChanged() {
    if (watched)
        report(watched);
}
function activated(window) {
    if (watched)
        watched.captionChanged.disconnect(captionChanged);
    watched = window || null;
    if (watched)
        watched.captionChanged.connect(captionChanged);
    report(watched);
}

// KWin 6 names windows "window", KWin 5 "client".
(workspace.windowActivated || workspace.clientActivated).connect(activated);
activated(workspace.activeWindow || workspace.activeClient);
