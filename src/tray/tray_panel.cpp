#include "tray_panel.h"

#include "x11.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <memory>

std::optional<QColor> TrayPanel::trayForeground()
{
#if QT_CONFIG(xcb)
    xcb_connection_t *c = X11::connection();
    if (!c)
        return std::nullopt;
    // Qt's tray icons embed on the tray of the default screen.
    const xcb_atom_t selection = X11::atom(c, QByteArrayLiteral("_NET_SYSTEM_TRAY_S0"));
    const xcb_atom_t colours = X11::atom(c, QByteArrayLiteral("_NET_SYSTEM_TRAY_COLORS"));
    if (selection == XCB_ATOM_NONE || colours == XCB_ATOM_NONE)
        return std::nullopt;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    // Twelve cardinals, 16 bits a channel: normal, error, warning and success colours; the first is the one.
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, owner->owner, colours, XCB_ATOM_CARDINAL, 0, 12), nullptr),
        &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < int(3 * sizeof(uint32_t)))
        return std::nullopt;
    const auto *rgb = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return QColor::fromRgba64(quint16(rgb[0]), quint16(rgb[1]), quint16(rgb[2]));
#else
    return std::nullopt;
#endif
}

std::optional<QColor> TrayPanel::measuredBackground(const QRect &iconGeometry)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (iconGeometry.width() < 4 || iconGeometry.height() < 4 || !screen)
        return std::nullopt;
    // The root window is grabbed in its own (global) coordinates.
    const QImage image = screen->grabWindow(0, iconGeometry.x(), iconGeometry.y(), iconGeometry.width(),
                                            iconGeometry.height())
                             .toImage();
    if (image.width() < 4 || image.height() < 4)
        return std::nullopt;
    const int right = image.width() - 2;
    const int bottom = image.height() - 2;
    QList<QRgb> corners{image.pixel(1, 1), image.pixel(right, 1), image.pixel(1, bottom), image.pixel(right, bottom)};
    // The median by lightness: one corner under a panel's gradient or a neighbour's glow does not decide.
    std::sort(corners.begin(), corners.end(), [](QRgb a, QRgb b) { return qGray(a) < qGray(b); });
    return QColor::fromRgb(corners[1]).toRgb();
}
