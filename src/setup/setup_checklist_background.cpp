/*
 * Paints an SVG resource behind the checklist. Each repaint renders the artwork afresh into an
 * offscreen image, centred on the item, then fills the item's rounded rectangle with that image.
 */
#include "setup_checklist_background.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSvgRenderer>

SetupChecklistBackground::SetupChecklistBackground(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // Source, artwork size and radius all share this one signal, so any change to them schedules a
    // repaint.
    connect(this, &SetupChecklistBackground::changed, this, [this] { update(); });
}

void SetupChecklistBackground::paint(QPainter *painter)
{
    QSvgRenderer artwork(m_source);
    if (!artwork.isValid())
        return;
    // Drawn first and then used as the fill of the rounded shape: a clip path would leave the corners jagged.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // The image is sized in device pixels: at ratio 2, a 100×50 item gets a 200×100 image, so the
    // artwork stays sharp on dense screens.
    QImage image(QSizeF(width() * ratio, height() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter imagePainter(&image);
    // An empty artworkSize makes the artwork cover the whole item.
    QRectF target(QPointF(0, 0), m_artworkSize.isEmpty() ? QSizeF(width(), height()) : m_artworkSize);
    target.moveCenter(QPointF(width() / 2, height() / 2));
    artwork.render(&imagePainter, target);
    imagePainter.end();

    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, width(), height()), m_radius, m_radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(shape, QBrush(image));
}
