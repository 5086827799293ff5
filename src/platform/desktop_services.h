#pragma once
// What the desktop module (libkelvora-desktop.so: the Linux services over xcb, Wayland, libsecret and D-Bus) hands
// its loader. Those libraries cost a command several milliseconds to load, so only a process that creates one of
// these services loads them; the functions of platform_services.h call through this table.
#include "platform_services.h"

inline constexpr auto kDesktopModule = "libkelvora-desktop.so";
inline constexpr auto kDesktopModuleEntry = "kelvora_desktop_services";

struct DesktopServices
{
    // The loader and the module are built together; a module from another build is refused.
    int abi = sizeof(DesktopServices);
    std::unique_ptr<WindowSystem> (*windowSystem)(const DesktopSession &) = nullptr;
    std::unique_ptr<IdleSource> (*idleSource)(const DesktopSession &) = nullptr;
    std::unique_ptr<PowerEvents> (*powerEvents)(const DesktopSession &) = nullptr;
    std::unique_ptr<Notifier> (*notifier)() = nullptr;
    std::unique_ptr<SecretStore> (*secretStore)() = nullptr;
    std::unique_ptr<SetupSystem> (*setupSystem)(const DesktopSession &, WindowSystem &, Notifier &,
                                                const QString &) = nullptr;
    std::unique_ptr<AppIconSource> (*appIconSource)() = nullptr;
    std::unique_ptr<DesktopProbe> (*desktopProbe)(const DesktopSession &) = nullptr;
    QString (*displayProblem)(const DesktopSession &) = nullptr;
};

using DesktopServicesEntry = const DesktopServices *(*)();
