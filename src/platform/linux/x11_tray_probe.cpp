#include "platform_services.h"
#include "x11_connection.h"

bool xembedTrayPresent(const DesktopSession &session)
{
    if (session.type != DesktopSession::Type::X11)
        return false;
    const QByteArray display = session.display.toLocal8Bit();
    X11Connection x11(display.constData());
    if (!x11.isUsable())
        return false;
    // The tray host of screen 0 owns the selection "_NET_SYSTEM_TRAY_S0".
    const xcb_atom_t selection = x11.intern("_NET_SYSTEM_TRAY_S0");
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(x11.get(), xcb_get_selection_owner(x11.get(), selection), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    free(reply);
    return owned;
}

QString displayProblem(const DesktopSession &session)
{
    switch (session.type) {
    case DesktopSession::Type::None:
        return QStringLiteral("there is no graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    case DesktopSession::Type::Wayland:
        return {};
    case DesktopSession::Type::X11:
        break;
    }
    const QByteArray display = session.display.toLocal8Bit();
    const X11Connection x11(display.isEmpty() ? nullptr : display.constData());
    return x11.isUsable() ? QString() : x11.problem();
}
