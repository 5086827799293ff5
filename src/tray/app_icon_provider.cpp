/*
 * Resolves an application name to an icon and caches every result, fallbacks included, so each
 * name is looked up once. The image provider decodes a percent-encoded id and renders that icon.
 */
#include "app_icon_provider.h"

#include <QUrl>

QIcon AppIconProvider::icon(const QString &appName)
{
    if (const auto cached = m_cache.constFind(appName); cached != m_cache.constEnd())
        return *cached;
    QIcon found;
    if (appName == QLatin1String(kInactivity)) {
        found = QIcon(QStringLiteral(":/kelvora/icons/moon.svg"));
    } else {
        const AppIconLocation location = m_source.locate(appName);
        // A theme name the current theme has wins; otherwise each located file joins one icon, and
        // no files leave it null.
        if (!location.themeName.isEmpty() && QIcon::hasThemeIcon(location.themeName))
            found = QIcon::fromTheme(location.themeName);
        else
            for (const QString &file : location.files)
                found.addFile(file);
    }
    if (found.isNull())
        found = genericIcon();
    m_cache.insert(appName, found);
    return found;
}

const QIcon &AppIconProvider::genericIcon()
{
    if (!m_generic)
        m_generic = QIcon(QStringLiteral(":/kelvora/icons/app.svg"));
    return *m_generic;
}

QPixmap AppIconImageProvider::requestPixmap(const QString &id, QSize *size, const QSize &requestedSize)
{
    // An invalid or empty requested size falls back to 32 × 32.
    const QSize wanted = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(32, 32);
    const QPixmap pixmap = m_provider.icon(QUrl::fromPercentEncoding(id.toUtf8())).pixmap(wanted);
    if (size)
        *size = pixmap.size();
    return pixmap;
}
