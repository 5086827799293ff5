#pragma once
// The desktop probe over the session bus and a short-lived xcb connection of its own: no GUI library needed, so the
// command line asks the same questions the tray does.
#include "desktop_probe.h"
#include "platform_services.h"

#include <QDBusConnection>
#include <QString>

class LinuxDesktopProbe final : public DesktopProbe
{
    Q_OBJECT
public:
    // display: the X11 session's DISPLAY; empty outside X11.
    LinuxDesktopProbe(QDBusConnection bus, QString display, QObject *parent = nullptr);

    [[nodiscard]] TrayHosts trayHosts() override;
    [[nodiscard]] bool x11Composites() override;
    [[nodiscard]] bool sessionBusOffers(const QString &name) override;

    // Why no window can be shown in this session, in words a person can act on; "" when one can.
    [[nodiscard]] static QString displayProblem(const DesktopSession &session);

private:
    // Whether the selection of screen 0 with this name has an owner on the session's X server.
    [[nodiscard]] bool x11SelectionOwned(const char *selection) const;

    QDBusConnection m_bus;
    QString m_display;
};
