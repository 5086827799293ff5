#pragma once
// What the desktop offers Kelvora's own windows, asked afresh on each call: a tray to put the icon in, and a
// compositor that makes see-through window corners possible.
#include <QObject>

struct TrayHosts
{
    bool statusNotifierWatcher = false;   // org.kde.StatusNotifierWatcher on the session bus
    bool statusNotifierHost = false;      // … and a host registered with it
    bool xembed = false;                  // an X11 system tray owns its selection on the session's screen

    [[nodiscard]] bool any() const { return (statusNotifierWatcher && statusNotifierHost) || xembed; }
};

class DesktopProbe : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual TrayHosts trayHosts() = 0;
    // Whether a compositing manager runs on the session's X server (it owns _NET_WM_CM_S0); false outside X11.
    [[nodiscard]] virtual bool x11Composites() = 0;
    // Whether the session bus has this name now or can start a service for it (e.g. org.freedesktop.secrets).
    [[nodiscard]] virtual bool sessionBusOffers(const QString &name) = 0;
};
