#pragma once
// Frameless windows with rounded corners: see-through corners where the desktop composites; elsewhere an opaque
// window cut to its rounded shape, so no square corners of another colour show.
class QColor;
class QQuickWindow;

namespace RoundedWindow {
// X11 composites when a compositing manager owns _NET_WM_CM_S0; Wayland always does.
[[nodiscard]] bool desktopComposites();
// Before the window is first shown: transparent with an alpha channel where the desktop composites, else filled
// with `opaque`.
void prepare(QQuickWindow &window, const QColor &opaque);
// After each resize (and each change between frameless and framed): cut an opaque frameless window to its
// rounded shape; a see-through or framed one is left whole.
void fitShape(QQuickWindow &window, double radius);
} // namespace RoundedWindow
