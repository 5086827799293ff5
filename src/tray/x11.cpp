/*
 * Reaches the X server through Qt's own xcb connection to intern atoms, read the active window and
 * ask the window manager to activate a window. atom caches interned names per connection and is
 * used by both other calls. ActiveWindowQuery splits the property read in two: ask sends the
 * request without waiting, take later blocks for the reply, and a query dropped untaken has its
 * reply discarded. Without xcb support every call does nothing and reads as no window.
 */
#include "x11.h"

#include <QGuiApplication>
#include <QHash>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <memory>
#include <utility>

namespace X11 {

#if QT_CONFIG(xcb)
namespace {
// xcb replies are allocated with malloc and must be freed with free.
template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The first screen's root window.
xcb_window_t rootWindow(xcb_connection_t *c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
} // namespace

xcb_connection_t *connection()
{
    // Null outside an X11 session or before the application exists.
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const QByteArray &name)
{
    // An atom lasts as long as the X server: asked once per connection (one that does not exist yet, each time).
    static xcb_connection_t *internedOn = nullptr;
    static QHash<QByteArray, xcb_atom_t> atoms;
    // A new connection invalidates every cached atom.
    if (internedOn != c) {
        internedOn = c;
        atoms.clear();
    }
    if (const auto known = atoms.constFind(name); known != atoms.cend())
        return *known;
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.constData()), nullptr),
        &std::free);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // Only real atoms are cached, so a name that does not exist yet is asked again next time.
    if (atom != XCB_ATOM_NONE)
        atoms.insert(name, atom);
    return atom;
}

ActiveWindowQuery ActiveWindowQuery::ask()
{
    ActiveWindowQuery query;
    xcb_connection_t *c = connection();
    const xcb_atom_t active = c ? atom(c, QByteArrayLiteral("_NET_ACTIVE_WINDOW")) : xcb_atom_t(XCB_ATOM_NONE);
    if (active == XCB_ATOM_NONE)
        return query;
    query.m_connection = c;
    // The reply is not awaited here; flushing sends the request so it runs while the caller goes
    // on.
    query.m_cookie = xcb_get_property(c, 0, rootWindow(c), active, XCB_ATOM_WINDOW, 0, 1);
    xcb_flush(c);
    return query;
}

uint32_t ActiveWindowQuery::take()
{
    // Clearing the connection first makes a second take, and the destructor, do nothing.
    xcb_connection_t *c = std::exchange(m_connection, nullptr);
    if (!c)
        return 0;
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, m_cookie, nullptr), &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < int(sizeof(uint32_t)))
        return 0;
    // The window ID, or 0 when the reply is missing or malformed.
    return *static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
}

ActiveWindowQuery &ActiveWindowQuery::operator=(ActiveWindowQuery &&other) noexcept
{
    if (this != &other) {
        // A pending reply of this object is discarded before it takes over the other's request.
        if (m_connection)
            xcb_discard_reply(m_connection, m_cookie.sequence);
        // The other object loses its connection, so only this one discards or takes the reply.
        m_connection = std::exchange(other.m_connection, nullptr);
        m_cookie = other.m_cookie;
    }
    return *this;
}

ActiveWindowQuery::~ActiveWindowQuery()
{
    if (m_connection)
        xcb_discard_reply(m_connection, m_cookie.sequence);
}

void activate(uint32_t window, uint32_t requestor)
{
    xcb_connection_t *c = connection();
    const xcb_atom_t active = c ? atom(c, QByteArrayLiteral("_NET_ACTIVE_WINDOW")) : xcb_atom_t(XCB_ATOM_NONE);
    // Window 0 means nothing was active, so nothing is sent.
    if (active == XCB_ATOM_NONE || window == 0)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = active;
    // Source 2, as a pager asks: the person closed the popover to get back to that window. As an application's
    // request (1) a window manager may weigh it against focus stealing and only mark the window as wanting
    // attention.
    event.data.data32[0] = 2;
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = requestor;
    // These masks deliver the message to the window manager rather than to the window itself.
    xcb_send_event(c, 0, rootWindow(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}
#else
ActiveWindowQuery ActiveWindowQuery::ask() { return {}; }
uint32_t ActiveWindowQuery::take() { return 0; }
ActiveWindowQuery &ActiveWindowQuery::operator=(ActiveWindowQuery &&) noexcept { return *this; }
ActiveWindowQuery::~ActiveWindowQuery() = default;
void activate(uint32_t, uint32_t) {}
#endif

} // namespace X11
