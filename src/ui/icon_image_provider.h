#pragma once
// Draws an SVG asset at the size asked, tinted with one colour: the artwork is drawn in white and takes the colour
// of where it sits, so one file serves every state (disabled, hovered, on light or dark).
#include <QQuickImageProvider>

class IconImageProvider : public QQuickImageProvider
{
public:
    IconImageProvider();
    // id: "<asset name>" or "<asset name>/<tint as aarrggbb or rrggbb hex>".
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The resource path of an asset, or empty when there is no such asset.
    [[nodiscard]] static QString assetPath(const QString &name);
};
