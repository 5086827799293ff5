/*
 * Chooses between a see-through and an opaque rounded window: prepare sets format and colour
 * before the first show, and fitShape masks only opaque frameless windows to their rounded
 * outline.
 */
#include "rounded_window.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QQuickWindow>
#include <QRegion>

namespace RoundedWindow {

bool desktopComposites(const std::function<bool()> &x11Composites)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    return x11Composites && x11Composites();
}

void prepare(QQuickWindow &window, const QColor &opaque, const std::function<bool()> &x11Composites)
{
    if (desktopComposites(x11Composites)) {
        QSurfaceFormat format = window.format();
        format.setAlphaBufferSize(8);
        window.setFormat(format);
        window.setColor(Qt::transparent);
    } else {
        window.setColor(opaque);
    }
}

void fitShape(QQuickWindow &window, double radius)
{
    // Alpha below 255 means prepare chose transparency, so no mask is set.
    if (window.color().alpha() != 255)
        return;
    if (!(window.flags() & Qt::FramelessWindowHint)) {
        // An empty region clears a mask left from when the window was frameless.
        window.setMask(QRegion());
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), window.size()), radius, radius);
    window.setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace RoundedWindow
