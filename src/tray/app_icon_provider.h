#pragma once
// Turns a recorded application name into its icon, once per name for the life of the process (fallbacks
// included); "Inactivity" gets the moon. AppIconImageProvider offers the icons to QML as image://appicon/<name>.
#include "app_icon_source.h"

#include <QHash>
#include <QIcon>
#include <QQuickImageProvider>

class AppIconProvider
{
public:
    explicit AppIconProvider(AppIconSource &source) : m_source(source) {}

    // Never fails: the application's icon, the moon for "Inactivity", else the generic application icon.
    [[nodiscard]] QIcon icon(const QString &appName);
    void clearCache() { m_cache.clear(); }

    static constexpr auto kInactivity = "Inactivity";

private:
    [[nodiscard]] const QIcon &genericIcon();

    AppIconSource &m_source;
    QHash<QString, QIcon> m_cache;
    std::optional<QIcon> m_generic;
};

class AppIconImageProvider final : public QQuickImageProvider
{
public:
    // The engine owns this wrapper; the provider (and its cache) outlives the engine.
    explicit AppIconImageProvider(AppIconProvider &provider)
        : QQuickImageProvider(QQuickImageProvider::Pixmap), m_provider(provider)
    {
    }
    static constexpr auto kName = "appicon";

    // id: the application name, percent-encoded (encodeURIComponent in QML). Default size 32 × 32.
    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    AppIconProvider &m_provider;
};
