#pragma once
// Kelvora's mark for the tray: a ring with a bar beneath it, and a red dot over the ring's hole while recording.
// Drawn in device pixels at the tray's size and scale, in the colour the tray asks for or one that reads on the
// panel.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainterPath>

namespace MenuBarIcon {

inline constexpr qreal kDesignSize = 22.0;   // points; every coordinate below is in this square
inline const QColor kRecordingEllipseColor = QColor::fromRgb(225, 29, 72);

// The ring (outer and inner contour, opposite directions) and the bar, in one path filled with the non-zero rule.
[[nodiscard]] QPainterPath markPath();
// The recording dot's rectangle in points.
[[nodiscard]] QRectF recordingDotRect();

// The contrast ratio of two opaque colours (1 to 21), as accessibility guidelines measure it.
[[nodiscard]] double contrastRatio(const QColor &a, const QColor &b);
// Of a light and a dark mark, the one with more contrast against the panel.
[[nodiscard]] QColor markColor(const QColor &panelBackground);

// One image of size × size logical pixels at the given device pixel ratio, the mark in the given colour.
[[nodiscard]] QImage render(int size, qreal devicePixelRatio, bool recording, const QColor &mark);
// The tray icon at the usual panel sizes, plain and doubled.
[[nodiscard]] QIcon icon(bool recording, const QColor &mark);

// The symbolic icon of the installed theme that a StatusNotifierItem host recolours for its panel.
[[nodiscard]] QString symbolicName(bool recording);

// Tooltip and accessible name.
[[nodiscard]] QString accessibleName(bool recording);

} // namespace MenuBarIcon
