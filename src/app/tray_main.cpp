// Kelvora's tray program: what `kelvora` without a command becomes. It records which application window has the
// person's attention and logs that time to their account.
#include "application.h"
#include "platform_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <cstdio>

namespace {

// Qt's Wayland platform plugin is a package of its own (qt6-wayland); without it Qt falls back to X11, which a
// Wayland desktop offers only through XWayland. With neither Qt aborts with a message naming no package: say
// which one instead.
bool waylandPluginMissing()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || detectDesktopSession().type != DesktopSession::Type::Wayland)
        return false;
    QStringList folders = qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const QString &folder : folders)
        if (!QDir(folder + QStringLiteral("/platforms"))
                 .entryList({QStringLiteral("libqwayland-*.so")}, QDir::Files)
                 .isEmpty())
            return false;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (waylandPluginMissing()) {
        std::fputs("kelvora: this Wayland desktop runs no X11 programs (XWayland), and Qt's Wayland support is not "
                   "installed, so Kelvora cannot open its windows. Install the package qt6-wayland (Debian, "
                   "Ubuntu: sudo apt install qt6-wayland), then start Kelvora again.\n",
                   stderr);
        return 1;
    }
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvora"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvora"));
    return Application::run(argc, argv);
}
