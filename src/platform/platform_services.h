#pragma once
// Chooses the platform services for the desktop session Kelvora runs in. The composition root calls these once;
// everything above sees only the interfaces.
#include "idle_source.h"
#include "notifier.h"
#include "power_events.h"
#include "url_opener.h"
#include "window_system.h"

#include <QProcessEnvironment>
#include <QString>
#include <memory>

struct DesktopSession
{
    enum class Type { X11, Wayland, None };
    Type type = Type::None;
    QString desktop;   // XDG_CURRENT_DESKTOP as given, e.g. "ubuntu:GNOME"
    QString display;   // DISPLAY, for X11 sessions
};

// XDG_SESSION_TYPE decides when it says x11 or wayland; otherwise (tty, unset: startx, remote X) WAYLAND_DISPLAY,
// then DISPLAY. A Wayland session is never read through XWayland, which sees only X11 clients.
[[nodiscard]] DesktopSession detectDesktopSession(
    const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

enum class WindowBackend { X11, WlrForeignToplevel, KWinScript, GnomeShellExtension, None };
struct WindowBackendChoice
{
    WindowBackend backend = WindowBackend::None;
    QString reason;   // with None: why windows cannot be read, in words a person can act on
};
// Which window backend serves the session. offersWlrToplevels: the Wayland compositor offers wlr foreign toplevel
// management (the window list of wlroots compositors).
[[nodiscard]] WindowBackendChoice chooseWindowBackend(const DesktopSession &session, bool offersWlrToplevels);

[[nodiscard]] std::unique_ptr<WindowSystem> createWindowSystem(const DesktopSession &session);
[[nodiscard]] std::unique_ptr<IdleSource> createIdleSource(const DesktopSession &session);
[[nodiscard]] std::unique_ptr<PowerEvents> createPowerEvents(const DesktopSession &session);
[[nodiscard]] std::unique_ptr<UrlOpener> createUrlOpener();
[[nodiscard]] std::unique_ptr<Notifier> createNotifier();
