#pragma once
// Frameless windows with rounded corners: see-through corners where the desktop composites; elsewhere an opaque
// window cut to its rounded shape, so no square corners of another colour show.
#include <functional>

class QColor;
class QQuickWindow;

namespace RoundedWindow {
// Whether the window can be see-through: always off X11 (Wayland composites, and so do the offscreen renderings);
// on X11 what x11Composites says, and opaque when nobody can tell.
[[nodiscard]] bool desktopComposites(const std::function<bool()> &x11Composites);
// Before the window is first shown: transparent with an alpha channel where the desktop composites, else filled
// with `opaque`.
void prepare(QQuickWindow &window, const QColor &opaque, const std::function<bool()> &x11Composites);
// After each resize (and each change between frameless and framed): cut an opaque frameless window to its
// rounded shape; a see-through or framed one is left whole.
void fitShape(QQuickWindow &window, double radius);
} // namespace RoundedWindow
