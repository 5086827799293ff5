#pragma once
// Chooses the platform services for the desktop session Kelvora runs in. The composition roots (the application, a
// command) call these once; everything above sees only the interfaces. None of them needs a GUI library: the few
// that do are in platform_services_gui.h. The create functions load the desktop module (xcb, Wayland, libsecret,
// D-Bus) on first use, so a process that creates none, like most commands, never loads those libraries.
#include "app_icon_source.h"
#include "desktop_probe.h"
#include "idle_source.h"
#include "notifier.h"
#include "power_events.h"
#include "secret_store.h"
#include "setup_system.h"
#include "window_system.h"

#include <QProcessEnvironment>
#include <QString>
#include <initializer_list>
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

// Whether XDG_CURRENT_DESKTOP ("ubuntu:GNOME") names one of these desktops (case-insensitive).
[[nodiscard]] bool desktopIs(const QString &currentDesktop, std::initializer_list<const char *> names);

[[nodiscard]] std::unique_ptr<WindowSystem> createWindowSystem(const DesktopSession &session);
[[nodiscard]] std::unique_ptr<IdleSource> createIdleSource(const DesktopSession &session);
[[nodiscard]] std::unique_ptr<PowerEvents> createPowerEvents(const DesktopSession &session);
[[nodiscard]] std::unique_ptr<Notifier> createNotifier();
[[nodiscard]] std::unique_ptr<SecretStore> createSecretStore();
// The first-run checklist's view of this desktop, over the window backend's trust and the notifier. program: what
// the open-at-login entry starts; empty: this program.
[[nodiscard]] std::unique_ptr<SetupSystem> createSetupSystem(const DesktopSession &session, WindowSystem &windows,
                                                             Notifier &notifier, const QString &program = {});
// Application icons from the installed .desktop files and icon folders of $XDG_DATA_HOME and $XDG_DATA_DIRS.
[[nodiscard]] std::unique_ptr<AppIconSource> createAppIconSource();
// The tray hosts and the compositor of the session.
[[nodiscard]] std::unique_ptr<DesktopProbe> createDesktopProbe(const DesktopSession &session);
// Why no window can be shown in this session, in words a person can act on; "" when one can.
[[nodiscard]] QString displayProblem(const DesktopSession &session);
