#pragma once
// Kelvora's few words with the X server, over Qt's own connection. Outside an X11 session they do nothing.
#include <QByteArray>
#include <QtGui/qtguiglobal.h>
#include <cstdint>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace X11 {

#if QT_CONFIG(xcb)
// Qt's connection; null outside X11.
[[nodiscard]] xcb_connection_t *connection();
// The atom of that name, 0 while none exists; each is asked of the server once.
[[nodiscard]] xcb_atom_t atom(xcb_connection_t *c, const QByteArray &name);
#endif

// The window the window manager holds active (_NET_ACTIVE_WINDOW on the root window); 0 when none.
[[nodiscard]] uint32_t activeWindow();
// Asks the window manager to activate window. requestor: this program's window that has the focus now.
void activate(uint32_t window, uint32_t requestor);

} // namespace X11
