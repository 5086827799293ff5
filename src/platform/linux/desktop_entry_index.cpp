/*
 * Reads the .desktop files under a list of application folders into an in-memory list and answers
 * window-class lookups against it. rebuild() walks each folder, gives each file an id from its
 * relative path, parses it with parse() and keeps only the first file for each id.
 * refreshIfStale() decides when to rebuild: it checks at most once a minute, and rebuilds only
 * when a folder's modification time moved. find() and entries() both refresh first, and find()
 * memoizes match() results in a cache that every rebuild empties.
 */
#include "desktop_entry_index.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <algorithm>

namespace {

constexpr qint64 kRecheckMs = 60'000;
constexpr qint64 kMaxFileBytes = 256 * 1024;   // real entries are a few KiB; anything larger is not one
constexpr int kMaxFiles = 20'000;

// Desktop-entry value escapes: \s \n \t \r \\.
QString unescape(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end is kept as is. An unknown escape loses its backslash,
        // so "a\;b" becomes "a;b", and "a\sb" becomes "a b".
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        if (next == u's')
            out += u' ';
        else if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else if (next == u'r')
            out += u'\r';
        else
            out += next;
    }
    return out;
}

// Returns the part after the last dot, e.g. "nautilus" for "org.gnome.nautilus". It is empty when
// the id has no dot, and lookup keys are never empty, so such an id never matches on this field.
QString lastComponent(const QString &idLower)
{
    const qsizetype dot = idLower.lastIndexOf(u'.');
    return dot < 0 ? QString() : idLower.mid(dot + 1);
}

} // namespace

DesktopEntryIndex::DesktopEntryIndex(QStringList applicationDirs) : m_dirs(std::move(applicationDirs)) {}

QStringList DesktopEntryIndex::defaultApplicationDirs()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is treated like an unset one and falls back to ~/.local/share.
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList dirs{dataHome + QStringLiteral("/applications")};
    // Relative entries are dropped. removeDuplicates keeps the first occurrence, so the precedence
    // order survives.
    for (const QString &dir : dataDirs.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            dirs << QDir::cleanPath(dir) + QStringLiteral("/applications");
    dirs.removeDuplicates();
    return dirs;
}

std::optional<DesktopEntryIndex::Parsed> DesktopEntryIndex::parse(const QByteArray &contents, const QString &locale)
{
    // Localized keys in the desktop-entry standard's order of preference: lang_COUNTRY, then lang.
    const QString full = locale.section(u'.', 0, 0).section(u'@', 0, 0);
    // E.g. locale "de_DE.UTF-8@euro" gives full "de_DE" and lang "de".
    const QString lang = full.section(u'_', 0, 0);
    Parsed parsed;
    QString type;
    QString nameFull;
    QString nameLang;
    bool inMainGroup = false;
    for (const QByteArray &rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Only keys inside [Desktop Entry] count. Keys before any header, or in a later group
            // such as a desktop action, are skipped.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines with no '=' and lines that start with it (an empty key). A key given twice
        // keeps the later value.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Name"))
            parsed.name = unescape(value);
        else if (!full.isEmpty() && key == QStringLiteral("Name[%1]").arg(full))
            nameFull = unescape(value);
        else if (!lang.isEmpty() && key == QStringLiteral("Name[%1]").arg(lang))
            nameLang = unescape(value);
        else if (key == QLatin1String("StartupWMClass"))
            parsed.startupWmClass = value;
        else if (key == QLatin1String("Icon"))
            parsed.icon = unescape(value);
        else if (key == QLatin1String("Hidden"))
            parsed.hidden = value == QLatin1String("true");
    }
    // Hidden counts only for the exact value "true", and it returns before the Type and Name
    // checks.
    if (parsed.hidden)
        return parsed;   // a hidden entry still hides the same id in later folders
    // A non-hidden entry needs Type=Application and a non-empty Name, so a Link or Directory entry
    // yields nullopt.
    if (type != QLatin1String("Application") || parsed.name.isEmpty())
        return std::nullopt;
    // Preference order: Name[lang_COUNTRY], then Name[lang], then plain Name.
    parsed.localizedName = !nameFull.isEmpty() ? nameFull : !nameLang.isEmpty() ? nameLang : parsed.name;
    return parsed;
}

QList<QDateTime> DesktopEntryIndex::folderStamps() const
{
    QList<QDateTime> stamps;
    stamps.reserve(m_dirs.size());
    for (const QString &dir : m_dirs) {
        const QFileInfo info(dir);
        // A missing folder stamps as an invalid QDateTime, so when it is created later the list
        // differs and a rebuild follows.
        stamps << (info.isDir() ? info.lastModified() : QDateTime());
    }
    return stamps;
}

void DesktopEntryIndex::refreshIfStale()
{
    // Within 60 s of the last check nothing is read. Before the first build the check always runs.
    if (m_built && m_lastCheck.isValid() && m_lastCheck.elapsed() < kRecheckMs)
        return;
    m_lastCheck.start();
    const QList<QDateTime> stamps = folderStamps();
    // Only the folders' own modification times are compared, which change when files are added,
    // removed or renamed directly in them.
    if (m_built && stamps == m_stamps)
        return;
    m_stamps = stamps;
    rebuild();
}

void DesktopEntryIndex::rebuild()
{
    // Set first so that an empty result still counts as built, and is rebuilt only when the stamps
    // change.
    m_built = true;
    m_entries.clear();
    // Cached lookups may hold entries that are gone, so the cache is emptied along with them.
    m_cache.clear();
    const QString locale = QLocale::system().name();
    QSet<QString> seenIds;
    // The kMaxFiles cap counts files across all folders together, not per folder.
    int files = 0;
    for (const QString &dir : m_dirs) {
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        std::vector<std::pair<QString, QString>> found;   // id, path; sorted so the result does not depend on readdir
        while (it.hasNext() && files < kMaxFiles) {
            const QString path = it.next();
            ++files;
            // The id is the path under the folder with '/' turned into '-', e.g.
            // "kde/konsole.desktop" becomes "kde-konsole".
            QString id = QDir(dir).relativeFilePath(path);
            id.chop(8);   // ".desktop"
            id.replace(u'/', u'-');
            found.emplace_back(id, path);
        }
        std::sort(found.begin(), found.end());
        for (const auto &[id, path] : found) {
            if (seenIds.contains(id))
                continue;
            // The id is claimed before the file is read. So an oversized, unreadable, invalid or
            // hidden file still hides the same id in later folders.
            seenIds.insert(id);
            QFile file(path);
            if (file.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly))
                continue;
            // Reads at most kMaxFileBytes, even if the file grew after the size check.
            const std::optional<Parsed> parsed = parse(file.read(kMaxFileBytes), locale);
            if (!parsed || parsed->hidden)
                continue;
            Entry entry;
            entry.result = {id, parsed->localizedName, parsed->icon};
            entry.idLower = id.toLower();
            entry.idLastLower = lastComponent(entry.idLower);
            entry.nameLower = parsed->name.toLower();
            entry.wmClassLower = parsed->startupWmClass.toLower();
            m_entries.push_back(std::move(entry));
        }
    }
}

std::optional<DesktopEntry> DesktopEntryIndex::match(const QString &instance, const QString &wmClass) const
{
    // Keys are the lowercased class, then the instance, without empties or a repeat. E.g. class
    // "Firefox" and instance "firefox" give the single key "firefox".
    QStringList keys;
    for (const QString &k : {wmClass.toLower(), instance.toLower()})
        if (!k.isEmpty() && !keys.contains(k))
            keys << k;
    if (keys.isEmpty())
        return std::nullopt;
    using Field = QString Entry::*;
    // Each rule is tried for every key before the next rule: a StartupWMClass anywhere beats an id match.
    const std::vector<std::vector<Field>> rules{
        {&Entry::wmClassLower}, {&Entry::idLower, &Entry::idLastLower}, {&Entry::nameLower}};
    // The rule is the outermost choice, then the field, then the key, then the entry. Within one
    // test the earliest entry in precedence order wins.
    for (const auto &fields : rules)
        for (const Field field : fields)
            for (const QString &key : keys)
                for (const Entry &entry : m_entries)
                    if (entry.*field == key)
                        return entry.result;
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntryIndex::find(const QString &instance, const QString &wmClass)
{
    refreshIfStale();
    // The NUL separator keeps ("ab","c") and ("a","bc") apart.
    const QString cacheKey = instance + QChar(u'\0') + wmClass;
    const auto cached = m_cache.constFind(cacheKey);
    if (cached != m_cache.constEnd())
        return *cached;
    // Misses are cached too, as nullopt, so a repeated unknown class costs one hash probe.
    std::optional<DesktopEntry> result = match(instance, wmClass);
    // Classes come from other clients: keep the cache bounded however many distinct ones appear.
    if (m_cache.size() > 4096)
        m_cache.clear();
    m_cache.insert(cacheKey, result);
    return result;
}

std::vector<DesktopEntry> DesktopEntryIndex::entries()
{
    refreshIfStale();
    // Returns copies in m_entries order: folder precedence, then id within each folder.
    std::vector<DesktopEntry> all;
    all.reserve(m_entries.size());
    for (const Entry &entry : m_entries)
        all.push_back(entry.result);
    return all;
}
