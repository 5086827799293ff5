// The Linux desktop services: the entry of the desktop module, which the functions of platform_services.h load on
// first use.
#include "desktop_services.h"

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

std::unique_ptr<WindowSystem> makeWindowSystem(const DesktopSession &session)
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

std::unique_ptr<IdleSource> makeIdleSource(const DesktopSession &session)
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

std::unique_ptr<PowerEvents> makePowerEvents(const DesktopSession &session)
{
    ensureDBusMetaTypes();
    const QByteArray display = session.display.toLocal8Bit();
    return std::make_unique<LinuxPowerEvents>(QDBusConnection::sessionBus(), QDBusConnection::systemBus(),
                                              session.type == DesktopSession::Type::X11 ? display.constData()
                                                                                        : nullptr);
}

std::unique_ptr<Notifier> makeNotifier() { return std::make_unique<DBusNotifier>(QDBusConnection::sessionBus()); }

std::unique_ptr<SecretStore> makeSecretStore() { return std::make_unique<LibsecretStore>(); }

std::unique_ptr<SetupSystem> makeSetupSystem(const DesktopSession &session, WindowSystem &windows, Notifier &notifier,
                                             const QString &program)
{
    LinuxSetupSystem::Options options = LinuxSetupSystem::Options::forThisProcess(session.desktop);
    if (!program.isEmpty())
        options.executablePath = program;
    return std::make_unique<LinuxSetupSystem>(windows, notifier, QDBusConnection::sessionBus(), std::move(options));
}

std::unique_ptr<AppIconSource> makeAppIconSource()
{
    return std::make_unique<DesktopIconSource>(DesktopIconSource::defaultDataDirs());
}

std::unique_ptr<DesktopProbe> makeDesktopProbe(const DesktopSession &session)
{
    return std::make_unique<LinuxDesktopProbe>(QDBusConnection::sessionBus(), session.display);
}

} // namespace

// The module's one exported symbol (its link keeps everything else local, so its copies of Kelvora's own code
// never meet the loading program's).
extern "C" Q_DECL_EXPORT const DesktopServices *kelvora_desktop_services()
{
    static const DesktopServices services{
        .windowSystem = makeWindowSystem,
        .idleSource = makeIdleSource,
        .powerEvents = makePowerEvents,
        .notifier = makeNotifier,
        .secretStore = makeSecretStore,
        .setupSystem = makeSetupSystem,
        .appIconSource = makeAppIconSource,
        .desktopProbe = makeDesktopProbe,
        .displayProblem = LinuxDesktopProbe::displayProblem,
    };
    return &services;
}
