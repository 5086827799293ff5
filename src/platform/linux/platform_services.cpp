#include "platform_services.h"

#include "dbus_notifier.h"
#include "dbus_types.h"
#include "desktop_icon_source.h"
#include "idle_sources.h"
#include "gnome_shell_window_system.h"
#include "kwin_window_system.h"
#include "libsecret_store.h"
#include "linux_desktop_probe.h"
#include "linux_power_events.h"
#include "linux_setup_system.h"
#include "wayland_idle_source.h"
#include "wlr_window_system.h"
#include "x11_window_system.h"

#include <QDBusConnection>
#include <array>

namespace {

// Stands in where no window source exists yet: never trusted, and says why.
class UnavailableWindowSystem final : public WindowSystem
{
public:
    explicit UnavailableWindowSystem(QString reason) : m_reason(std::move(reason)) {}
    [[nodiscard]] bool isTrusted(bool) override { return false; }
    [[nodiscard]] QString untrustedReason() const override { return m_reason; }
    [[nodiscard]] std::optional<FrontmostApplication> frontmostApplication() override { return std::nullopt; }
    [[nodiscard]] std::optional<QString> focusedWindowTitle(qint64) override { return std::nullopt; }
    [[nodiscard]] QString backendName() const override { return QStringLiteral("none"); }

private:
    QString m_reason;
};

} // namespace

bool desktopIs(const QString &currentDesktop, std::initializer_list<const char *> names)
{
    for (const QString &part : currentDesktop.split(u':', Qt::SkipEmptyParts))
        for (const char *name : names)
            if (part.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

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
    if (session.type == DesktopSession::Type::X11)
        session.display = display;
    return session;
}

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
    if (desktopIs(desktop, {"sway", "Hyprland", "river", "Wayfire", "labwc", "niri", "wlroots"}))
        return {WindowBackend::None,
                QStringLiteral("%1 does not tell other programs which window is in front (its wlr foreign toplevel "
                               "management is missing or turned off): update %1 or turn it on, or log into an X11 "
                               "session to record windows.")
                    .arg(desktop.section(u':', 0, 0))};
    return {WindowBackend::None,
            QStringLiteral("This Wayland desktop%1 does not tell other programs which window is in front: to record "
                           "windows, log into an X11 session instead.")
                .arg(desktop.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(desktop))};
}

std::unique_ptr<WindowSystem> createWindowSystem(const DesktopSession &session)
{
    if (session.type == DesktopSession::Type::X11) {
        const QByteArray display = session.display.toLocal8Bit();
        return std::make_unique<X11WindowSystem>(nullptr, display.constData());
    }
    std::unique_ptr<WlrWindowSystem> wlr;
    if (session.type == DesktopSession::Type::Wayland)
        wlr = std::make_unique<WlrWindowSystem>();
    const WindowBackendChoice choice = chooseWindowBackend(session, wlr && wlr->offersToplevels());
    switch (choice.backend) {
    case WindowBackend::WlrForeignToplevel:
        return wlr;
    case WindowBackend::GnomeShellExtension:
        ensureDBusMetaTypes();
        return std::make_unique<GnomeShellWindowSystem>(QDBusConnection::sessionBus());
    case WindowBackend::KWinScript:
        ensureDBusMetaTypes();
        return std::make_unique<KWinWindowSystem>(QDBusConnection::sessionBus(), KWinWindowSystem::bundledScript());
    case WindowBackend::X11:
    case WindowBackend::None:
        break;
    }
    return std::make_unique<UnavailableWindowSystem>(choice.reason);
}

std::unique_ptr<IdleSource> createIdleSource(const DesktopSession &session)
{
    if (session.type == DesktopSession::Type::X11) {
        const QByteArray display = session.display.toLocal8Bit();
        auto x11 = std::make_unique<X11IdleSource>(nullptr, display.constData());
        if (x11->isAvailable())
            return x11;
    } else if (session.type == DesktopSession::Type::Wayland) {
        // GNOME and KDE answer over D-Bus in milliseconds; wlroots compositors only send threshold events.
        using Probe = std::unique_ptr<IdleSource> (*)();
        const Probe dbus = []() -> std::unique_ptr<IdleSource> {
            ensureDBusMetaTypes();
            return DBusIdleSource::probe(QDBusConnection::sessionBus());
        };
        const Probe wayland = []() -> std::unique_ptr<IdleSource> {
            auto source = std::make_unique<WaylandIdleSource>();
            return source->isAvailable() ? std::move(source) : nullptr;
        };
        const bool desktopBus = desktopIs(session.desktop, {"GNOME", "KDE"});
        for (const auto &probe : desktopBus ? std::array{dbus, wayland} : std::array{wayland, dbus})
            if (auto source = probe())
                return source;
    }
    return std::make_unique<NoIdleSource>();
}

std::unique_ptr<PowerEvents> createPowerEvents(const DesktopSession &session)
{
    ensureDBusMetaTypes();
    const QByteArray display = session.display.toLocal8Bit();
    return std::make_unique<LinuxPowerEvents>(QDBusConnection::sessionBus(), QDBusConnection::systemBus(),
                                              session.type == DesktopSession::Type::X11 ? display.constData()
                                                                                        : nullptr);
}

std::unique_ptr<Notifier> createNotifier() { return std::make_unique<DBusNotifier>(QDBusConnection::sessionBus()); }

std::unique_ptr<SecretStore> createSecretStore() { return std::make_unique<LibsecretStore>(); }

std::unique_ptr<SetupSystem> createSetupSystem(const DesktopSession &session, WindowSystem &windows, Notifier &notifier,
                                               const QString &program)
{
    LinuxSetupSystem::Options options = LinuxSetupSystem::Options::forThisProcess(session.desktop);
    if (!program.isEmpty())
        options.executablePath = program;
    return std::make_unique<LinuxSetupSystem>(windows, notifier, QDBusConnection::sessionBus(), std::move(options));
}

std::unique_ptr<AppIconSource> createAppIconSource()
{
    return std::make_unique<DesktopIconSource>(DesktopIconSource::defaultDataDirs());
}

std::unique_ptr<DesktopProbe> createDesktopProbe(const DesktopSession &session)
{
    return std::make_unique<LinuxDesktopProbe>(QDBusConnection::sessionBus(), session.display);
}
