#pragma once
// What an XEmbed tray tells or shows about its panel, so that the mark can be drawn to read on it: the foreground
// colour the tray asks its icons to use, or the panel's colour measured where the icon sits.
#include <QColor>
#include <QRect>
#include <optional>

namespace TrayPanel {

// The tray's normal foreground colour (_NET_SYSTEM_TRAY_COLORS on the tray manager's window), when it sets one.
// Nothing outside an X11 session.
[[nodiscard]] std::optional<QColor> trayForeground();

// The panel's colour as the screen shows it around the mark: the corners of the icon's place, which the mark leaves
// clear. Nothing for an icon without a place (a StatusNotifierItem).
[[nodiscard]] std::optional<QColor> measuredBackground(const QRect &iconGeometry);

} // namespace TrayPanel
