// Reading the session from the environment: plain Qt Core, so every process may ask without loading the desktop
// module.
#include "platform_services.h"

// XDG_CURRENT_DESKTOP may list several names separated by colons. Any single part must equal one
// of the names, ignoring case: "ubuntu:GNOME" matches {"GNOME"}, but "GNOME-Flashback" does not.
// An empty string matches nothing.
bool desktopIs(const QString &currentDesktop, std::initializer_list<const char *> names)
{
    for (const QString &part : currentDesktop.split(u':', Qt::SkipEmptyParts))
        for (const char *name : names)
            if (part.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

// The declared session type decides first. A declared x11 session without DISPLAY is None.
// Otherwise WAYLAND_DISPLAY wins over DISPLAY. Example: XDG_SESSION_TYPE "tty", no WAYLAND_DISPLAY
// and DISPLAY ":0" gives X11.
DesktopSession detectDesktopSession(const QProcessEnvironment &env)
{
    DesktopSession session;
    session.desktop = env.value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    const QString type = env.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    const QString display = env.value(QStringLiteral("DISPLAY"));
    const bool hasWayland = !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    if (type == QLatin1String("wayland"))
        session.type = DesktopSession::Type::Wayland;
    else if (type == QLatin1String("x11"))
        session.type = display.isEmpty() ? DesktopSession::Type::None : DesktopSession::Type::X11;
    else if (hasWayland)
        session.type = DesktopSession::Type::Wayland;
    else if (!display.isEmpty())
        session.type = DesktopSession::Type::X11;
    // The display name is kept only for X11 sessions.
    if (session.type == DesktopSession::Type::X11)
        session.display = display;
    return session;
}

// An X11 session always uses X11, whatever the desktop. GNOME and KDE are matched before the
// wlroots window list is considered, so on those desktops an offered list is never used.
WindowBackendChoice chooseWindowBackend(const DesktopSession &session, bool offersWlrToplevels)
{
    if (session.type == DesktopSession::Type::X11)
        return {WindowBackend::X11, {}};
    if (session.type == DesktopSession::Type::None)
        return {WindowBackend::None,
                QStringLiteral("Kelvora found no desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set). Start "
                               "Kelvora from your desktop, not from a text console.")};
    const QString &desktop = session.desktop;
    // GNOME Shell only: Pantheon and Budgie are Mutter-based too but run no Shell extensions.
    if (desktopIs(desktop, {"GNOME"}))
        return {WindowBackend::GnomeShellExtension, {}};
    if (desktopIs(desktop, {"KDE"}))
        return {WindowBackend::KWinScript, {}};
    // Any compositor that offers the wlroots window list, whatever it calls itself.
    if (offersWlrToplevels)
        return {WindowBackend::WlrForeignToplevel, {}};
    // These desktops get a message naming only the first colon-separated part of the desktop,
    // since they could offer the list but do not.
    if (desktopIs(desktop, {"sway", "Hyprland", "river", "Wayfire", "labwc", "niri", "wlroots"}))
        return {WindowBackend::None,
                QStringLiteral("%1 does not tell other programs which window is in front (its wlr foreign toplevel "
                               "management is missing or turned off): update %1 or turn it on, or log into an X11 "
                               "session to record windows.")
                    .arg(desktop.section(u':', 0, 0))};
    // The desktop name appears in parentheses only when one is set.
    return {WindowBackend::None,
            QStringLiteral("This Wayland desktop%1 does not tell other programs which window is in front: to record "
                           "windows, log into an X11 session instead.")
                .arg(desktop.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(desktop))};
}
