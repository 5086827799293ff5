#pragma once
// Kelvora's few words with the X server, over Qt's own connection. Outside an X11 session they do nothing.
#include <QByteArray>
#include <QtGui/qtguiglobal.h>
#include <cstdint>
#include <utility>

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

// The window the window manager holds active (_NET_ACTIVE_WINDOW on the root window), asked now and read when
// needed, so that the asker does not wait for the server. Move-only; an answer never read is discarded.
class ActiveWindowQuery
{
public:
    ActiveWindowQuery() = default;
    [[nodiscard]] static ActiveWindowQuery ask();
    // The answer, once (0 when none or not asked); waits for it if it has not arrived yet.
    [[nodiscard]] uint32_t take();
    ActiveWindowQuery(ActiveWindowQuery &&other) noexcept { *this = std::move(other); }
    ActiveWindowQuery &operator=(ActiveWindowQuery &&other) noexcept;
    ~ActiveWindowQuery();

private:
#if QT_CONFIG(xcb)
    xcb_connection_t *m_connection = nullptr;
    xcb_get_property_cookie_t m_cookie{};
#endif
};
// Asks the window manager to activate window. requestor: this program's window that has the focus now.
void activate(uint32_t window, uint32_t requestor);

} // namespace X11
