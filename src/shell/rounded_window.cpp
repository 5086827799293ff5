/*
 * Decides whether the desktop composites and prepares frameless Quick windows to match. prepare
 * makes the window transparent with an alpha channel where it does, and opaque where not. fitShape
 * then masks only opaque frameless windows to a rounded rectangle.
 */
#include "rounded_window.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QQuickWindow>
#include <QRegion>
#include <cstdlib>
#include <xcb/xcb.h>

namespace RoundedWindow {

bool desktopComposites()
{
    // Every platform other than xcb counts as compositing.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *conn = x11 ? x11->connection() : nullptr;
    if (!conn)
        return false;
    static constexpr char kName[] = "_NET_WM_CM_S0";
    // only_if_exists is 1, so an atom no one created comes back as none, which means no
    // compositor.
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 1, sizeof kName - 1, kName), nullptr);
    const xcb_atom_t selection = atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    // xcb replies are malloc'd and freed with free; a null reply counts as none.
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

void prepare(QQuickWindow &window, const QColor &opaque)
{
    if (desktopComposites()) {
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
    // A see-through window keeps its whole corners.
    if (window.color().alpha() != 255)
        return;
    if (!(window.flags() & Qt::FramelessWindowHint)) {
        // An empty region removes any earlier mask from a framed window.
        window.setMask(QRegion());
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), window.size()), radius, radius);
    window.setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace RoundedWindow
