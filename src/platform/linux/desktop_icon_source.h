#pragma once
// Application icons from the installed .desktop files: the name is matched as a desktop-file id guess, then as the
// entry's name (exact, then without spaces, then loosely contained), then among running windows; the entry's Icon=
// is looked up in the hicolor theme of every data folder, then in the pixmaps folder.
#include "app_icon_source.h"
#include "desktop_entry_index.h"

#include <functional>

class DesktopIconSource final : public AppIconSource
{
public:
    // The window classes of running applications, for names no installed entry carries.
    using RunningClasses = std::function<QStringList()>;

    DesktopIconSource(QStringList dataDirs, RunningClasses running = {});

    AppIconLocation locate(const QString &appName) override;

    // The desktop-file ids guessed from a name, in the order tried.
    [[nodiscard]] static QStringList idCandidates(const QString &appName);
    // $XDG_DATA_HOME, then each of $XDG_DATA_DIRS.
    [[nodiscard]] static QStringList defaultDataDirs();

private:
    [[nodiscard]] std::optional<DesktopEntry> findEntry(const QString &appName);
    [[nodiscard]] AppIconLocation iconFiles(const QString &icon) const;

    QStringList m_dataDirs;
    DesktopEntryIndex m_index;
    RunningClasses m_running;
};
