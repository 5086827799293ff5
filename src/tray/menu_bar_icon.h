#pragma once
// Kelvora's mark for the tray: a ring with a bar beneath it, and a red dot over the ring's hole while recording.
// Drawn in device pixels at the tray's size and scale, in a light or dark colour so that it reads on the panel.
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

// A light mark on a dark panel, a dark mark on a light one.
[[nodiscard]] QColor markColor(const QColor &panelBackground);

// One image of size × size logical pixels at the given device pixel ratio.
[[nodiscard]] QImage render(int size, qreal devicePixelRatio, bool recording, const QColor &panelBackground);
// The tray icon at the usual panel sizes, plain and doubled.
[[nodiscard]] QIcon icon(bool recording, const QColor &panelBackground);

// Tooltip and accessible name.
[[nodiscard]] QString accessibleName(bool recording);

} // namespace MenuBarIcon
