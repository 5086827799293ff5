/*
 * Resolves an application name to icon files. findEntry() picks a desktop entry from a
 * DesktopEntryIndex built over each data folder's applications subfolder. iconFiles() then turns
 * that entry's Icon= value into a theme name plus the matching files on disk. The one data folder
 * list drives both the index and the icon search.
 */
#include "desktop_icon_source.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QStringList kExtensions{QStringLiteral("png"), QStringLiteral("svg"), QStringLiteral("xpm")};

QString lastComponent(const QString &id)
{
    const qsizetype dot = id.lastIndexOf(u'.');
    // Unlike the index's helper, this returns an id without a dot whole, so "firefox" matches the
    // candidate "firefox".
    return dot < 0 ? id : id.mid(dot + 1);
}

} // namespace

// The lambda reads m_dataDirs, which the header declares before m_index, so it is already set when
// the index is built.
DesktopIconSource::DesktopIconSource(QStringList dataDirs, RunningClasses running)
    : m_dataDirs(std::move(dataDirs)), m_index([this] {
          QStringList dirs;
          for (const QString &dir : m_dataDirs)
              dirs << dir + QStringLiteral("/applications");
          return dirs;
      }()),
      m_running(std::move(running))
{
}

QStringList DesktopIconSource::defaultDataDirs()
{
    QStringList dirs = DesktopEntryIndex::defaultApplicationDirs();
    // Chops the 13 characters of "/applications", giving the data folders in the index's
    // precedence order.
    for (QString &dir : dirs)
        dir.chop(static_cast<qsizetype>(sizeof("/applications") - 1));
    return dirs;
}

QStringList DesktopIconSource::idCandidates(const QString &appName)
{
    const QString lower = appName.toLower();
    QString compact = lower;
    compact.remove(u' ');
    QString dashed = lower;
    dashed.replace(u' ', u'-');
    // E.g. "Google Chrome" gives "google chrome", "googlechrome" and "google-chrome". Duplicates
    // and empties are dropped, so an empty name gives no candidates.
    QStringList candidates{lower, compact, dashed};
    candidates.removeDuplicates();
    candidates.removeAll(QString());
    return candidates;
}

std::optional<DesktopEntry> DesktopIconSource::findEntry(const QString &appName)
{
    const QString lower = appName.trimmed().toLower();
    if (lower.isEmpty())
        return std::nullopt;
    // entries() may rebuild the index first when it is stale.
    const std::vector<DesktopEntry> entries = m_index.entries();
    // Desktop-file id guesses: "firefox", "google-chrome", "org.gnome.Nautilus" for "Nautilus".
    for (const QString &candidate : idCandidates(appName))
        for (const DesktopEntry &entry : entries)
            if (entry.id.toLower() == candidate || lastComponent(entry.id).toLower() == candidate)
                return entry;
    // The entry's name, as given and without spaces.
    QString compact = appName;
    compact.remove(u' ');
    // Exact names are tried before the loose containment test below, so a short name like "Files"
    // prefers the entry named exactly that.
    for (const QString &variant : {appName, compact})
        for (const DesktopEntry &entry : entries)
            if (entry.name.compare(variant, Qt::CaseInsensitive) == 0)
                return entry;
    // Loosely: the first entry whose name contains the name.
    for (const DesktopEntry &entry : entries)
        if (entry.name.toLower().contains(lower))
            return entry;
    // A running application whose window class answers to the name.
    if (m_running) {
        // Consulted only after every installed-entry test failed. Each matching class goes through
        // the index's own class lookup, which caches its answer.
        const QStringList classes = m_running();
        for (const QString &wmClass : classes)
            if (wmClass.compare(appName, Qt::CaseInsensitive) == 0 || wmClass.toLower().contains(lower))
                if (auto entry = m_index.find(wmClass, wmClass))
                    return entry;
    }
    return std::nullopt;
}

AppIconLocation DesktopIconSource::iconFiles(const QString &icon) const
{
    if (icon.isEmpty())
        return {};
    if (QDir::isAbsolutePath(icon))
        return QFileInfo(icon).isFile() ? AppIconLocation{{}, {icon}} : AppIconLocation{};
    // Any other path with a slash is rejected, since it is neither absolute nor a plain theme
    // name.
    if (icon.contains(u'/'))
        return {};
    // Some entries name the file ("app.png") where a theme name belongs.
    QString name = icon;
    // E.g. "app.png" becomes "app". completeBaseName keeps inner dots, so "my.app.svg" becomes
    // "my.app".
    if (kExtensions.contains(QFileInfo(icon).suffix().toLower()))
        name = QFileInfo(icon).completeBaseName();
    AppIconLocation found{name, {}};
    for (const QString &dataDir : m_dataDirs) {
        const QDir hicolor(dataDir + QStringLiteral("/icons/hicolor"));
        // Every subfolder of hicolor is tried as a size, such as "48x48" or "scalable", so the
        // list can hold several sizes of one icon.
        for (const QString &size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString &ext : kExtensions) {
                const QString file = hicolor.filePath(size + QStringLiteral("/apps/") + name + u'.' + ext);
                if (QFileInfo(file).isFile())
                    found.files << file;
            }
    }
    // Pixmaps are searched only when no theme file was found.
    if (found.files.isEmpty())
        for (const QString &dataDir : m_dataDirs)
            for (const QString &ext : kExtensions) {
                const QString file = dataDir + QStringLiteral("/pixmaps/") + name + u'.' + ext;
                if (QFileInfo(file).isFile())
                    found.files << file;
            }
    // The theme name is returned even when no file was found.
    return found;
}

AppIconLocation DesktopIconSource::locate(const QString &appName)
{
    const auto entry = findEntry(appName);
    return entry ? iconFiles(entry->icon) : AppIconLocation{};
}
