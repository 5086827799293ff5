/*
 * Answers questions about the desktop session: which tray hosts exist, whether a compositor runs
 * on X11, whether the session bus can provide a named service, and why no window could be shown.
 * Bus questions go through the connection given at construction. X11 questions open a fresh xcb
 * connection to the stored display on each call and close it on return, so nothing stays open
 * between calls.
 */
#include "linux_desktop_probe.h"

#include "x11_connection.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <cstdlib>

LinuxDesktopProbe::LinuxDesktopProbe(QDBusConnection bus, QString display, QObject *parent)
    : DesktopProbe(parent), m_bus(std::move(bus)), m_display(std::move(display))
{
}

TrayHosts LinuxDesktopProbe::trayHosts()
{
    static const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    TrayHosts hosts;
    // isConnected is checked first, so a disconnected bus reports no watcher and no host without
    // calling interface().
    hosts.statusNotifierWatcher = m_bus.isConnected() && m_bus.interface()->isServiceRegistered(kWatcher);
    if (hosts.statusNotifierWatcher) {
        QDBusInterface watcher(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher, m_bus);
        // A missing property or a failed call yields an invalid QVariant, which reads as false.
        hosts.statusNotifierHost = watcher.property("IsStatusNotifierHostRegistered").toBool();
    }
    // The tray host of screen 0 owns the selection "_NET_SYSTEM_TRAY_S0".
    hosts.xembed = x11SelectionOwned("_NET_SYSTEM_TRAY_S0");
    return hosts;
}

// The compositing manager of screen 0 owns this selection.
bool LinuxDesktopProbe::x11Composites() { return x11SelectionOwned("_NET_WM_CM_S0"); }

bool LinuxDesktopProbe::sessionBusOffers(const QString &name)
{
    if (!m_bus.isConnected())
        return false;
    QDBusConnectionInterface *iface = m_bus.interface();
    if (iface->isServiceRegistered(name))
        return true;
    // A service that D-Bus would start on demand counts as offered. An error reply makes the reply
    // invalid, which answers false.
    const QDBusReply<QStringList> activatable = iface->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(name);
}

bool LinuxDesktopProbe::x11SelectionOwned(const char *selection) const
{
    if (m_display.isEmpty())
        return false;
    const QByteArray display = m_display.toLocal8Bit();
    X11Connection x11(display.constData());
    if (!x11.isUsable())
        return false;
    const xcb_atom_t atom = x11.intern(selection);
    if (atom == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(x11.get(), xcb_get_selection_owner(x11.get(), atom), nullptr);
    // A failed request gives a null reply, read as not owned. The reply is malloc'd by xcb, hence
    // std::free.
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

QString LinuxDesktopProbe::displayProblem(const DesktopSession &session)
{
    switch (session.type) {
    case DesktopSession::Type::None:
        return QStringLiteral("there is no graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    case DesktopSession::Type::Wayland:
        return {};
    case DesktopSession::Type::X11:
        break;
    }
    const QByteArray display = session.display.toLocal8Bit();
    // Only X11 sessions get this far. The connection lives just for this check, and when it is
    // unusable its problem text is the answer.
    const X11Connection x11(display.isEmpty() ? nullptr : display.constData());
    return x11.isUsable() ? QString() : x11.problem();
}
