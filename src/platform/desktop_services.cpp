// The desktop services of platform_services.h, created by the desktop module, which the first of them loads.
#include "desktop_services.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

const DesktopServices &services()
{
    static const DesktopServices *const loaded = []() -> const DesktopServices * {
        // Found through the program's run path: the build tree's library folder, or Kelvora's private one as
        // installed. Never unloaded: the objects it creates outlive any scope here.
        void *module = dlopen(kDesktopModule, RTLD_NOW | RTLD_LOCAL);
        QByteArray problem;
        if (!module) {
            problem = dlerror();
        } else if (auto entry = reinterpret_cast<DesktopServicesEntry>(dlsym(module, kDesktopModuleEntry))) {
            const DesktopServices *table = entry();
            if (table->abi == DesktopServices{}.abi)
                return table;
            problem = QByteArray(kDesktopModule) + " is from another build of Kelvora";
        } else {
            problem = dlerror();
        }
        // As when a library the program names is missing: nothing sensible can go on without it.
        std::fprintf(stderr, "kelvora: cannot load Kelvora's desktop services: %s\n", problem.constData());
        std::exit(127);
    }();
    return *loaded;
}

} // namespace

std::unique_ptr<WindowSystem> createWindowSystem(const DesktopSession &session)
{
    return services().windowSystem(session);
}

std::unique_ptr<IdleSource> createIdleSource(const DesktopSession &session) { return services().idleSource(session); }

std::unique_ptr<PowerEvents> createPowerEvents(const DesktopSession &session)
{
    return services().powerEvents(session);
}

std::unique_ptr<Notifier> createNotifier() { return services().notifier(); }

std::unique_ptr<SecretStore> createSecretStore() { return services().secretStore(); }

std::unique_ptr<SetupSystem> createSetupSystem(const DesktopSession &session, WindowSystem &windows, Notifier &notifier,
                                               const QString &program)
{
    return services().setupSystem(session, windows, notifier, program);
}

std::unique_ptr<AppIconSource> createAppIconSource() { return services().appIconSource(); }

std::unique_ptr<DesktopProbe> createDesktopProbe(const DesktopSession &session)
{
    return services().desktopProbe(session);
}

QString displayProblem(const DesktopSession &session) { return services().displayProblem(session); }
