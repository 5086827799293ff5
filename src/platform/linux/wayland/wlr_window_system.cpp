#include "wlr_window_system.h"

#include "wayland_connection.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <algorithm>
#include <cstring>

// What the compositor said about one window: the values after its last `done`, and those arriving before the next.
struct WlrWindowSystem::Toplevel
{
    struct State
    {
        QString title;
        QString appId;
        bool activated = false;
    };
    WlrWindowSystem *owner = nullptr;
    zwlr_foreign_toplevel_handle_v1 *handle = nullptr;
    State current;
    State pending;
};

namespace {

using Toplevel = WlrWindowSystem::Toplevel;

Toplevel *toplevelOf(void *data) { return static_cast<Toplevel *>(data); }

bool containsActivated(const wl_array *states)
{
    const auto *begin = static_cast<const uint32_t *>(states->data);
    const auto *end = begin + states->size / sizeof(uint32_t);
    return std::find(begin, end, uint32_t{ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED}) != end;
}

} // namespace

WlrWindowSystem::WlrWindowSystem(QObject *parent, const char *display, DesktopEntryIndex index)
    : WindowSystem(parent), m_connection(std::make_unique<WaylandConnection>(display)), m_focus(std::move(index))
{
    m_offered = bindManager();
    publish(false);   // what is in front at the start is no switch
    connect(m_connection.get(), &WaylandConnection::dispatched, this, [this] { publish(true); });
    connect(m_connection.get(), &WaylandConnection::lost, this, [this] {
        release();
        publish(false);
    });
    connect(m_connection.get(), &WaylandConnection::reconnected, this, [this] {
        (void)bindManager();
        publish(true);
    });
}

bool WlrWindowSystem::bindManager()
{
    // Version 2 has all we read (version 3 adds the parent of dialogs).
    m_manager = static_cast<zwlr_foreign_toplevel_manager_v1 *>(
        m_connection->bind(&zwlr_foreign_toplevel_manager_v1_interface, 2));
    if (!m_manager)
        return false;
    m_finished = false;

    static const zwlr_foreign_toplevel_handle_v1_listener handleListener = {
        .title = [](void *data, zwlr_foreign_toplevel_handle_v1 *,
                    const char *title) { toplevelOf(data)->pending.title = QString::fromUtf8(title); },
        .app_id = [](void *data, zwlr_foreign_toplevel_handle_v1 *,
                     const char *appId) { toplevelOf(data)->pending.appId = QString::fromUtf8(appId); },
        .output_enter = [](void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {},
        .output_leave = [](void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {},
        .state = [](void *data, zwlr_foreign_toplevel_handle_v1 *,
                    wl_array *states) { toplevelOf(data)->pending.activated = containsActivated(states); },
        .done = [](void *data,
                   zwlr_foreign_toplevel_handle_v1 *) { toplevelOf(data)->owner->onDone(toplevelOf(data)); },
        .closed = [](void *data,
                     zwlr_foreign_toplevel_handle_v1 *) { toplevelOf(data)->owner->onClosed(toplevelOf(data)); },
        .parent = [](void *, zwlr_foreign_toplevel_handle_v1 *, zwlr_foreign_toplevel_handle_v1 *) {},
    };
    static const zwlr_foreign_toplevel_manager_v1_listener managerListener = {
        .toplevel =
            [](void *data, zwlr_foreign_toplevel_manager_v1 *, zwlr_foreign_toplevel_handle_v1 *handle) {
                auto *self = static_cast<WlrWindowSystem *>(data);
                auto &toplevel = self->m_toplevels.emplace_back(std::make_unique<Toplevel>());
                toplevel->owner = self;
                toplevel->handle = handle;
                zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, toplevel.get());
            },
        .finished =
            [](void *data, zwlr_foreign_toplevel_manager_v1 *manager) {
                auto *self = static_cast<WlrWindowSystem *>(data);
                zwlr_foreign_toplevel_manager_v1_destroy(manager);
                self->m_manager = nullptr;
                self->m_finished = true;
                self->m_active = nullptr;
            },
    };
    zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &managerListener, this);
    // The windows open now and their state, before anyone asks.
    m_connection->roundtrip();
    m_connection->roundtrip();
    return true;
}

void WlrWindowSystem::release()
{
    m_active = nullptr;
    for (const auto &toplevel : m_toplevels)
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    m_toplevels.clear();
    if (m_manager)
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
    m_manager = nullptr;
}

WlrWindowSystem::~WlrWindowSystem()
{
    if (m_manager)
        zwlr_foreign_toplevel_manager_v1_stop(m_manager);
    release();
    m_connection->flush();
}

void WlrWindowSystem::onDone(Toplevel *toplevel)
{
    toplevel->current = toplevel->pending;
    if (toplevel->current.activated)
        m_active = toplevel;
    else if (m_active == toplevel)
        m_active = nullptr;   // focus went to no window (an empty workspace, a locked screen)
}

void WlrWindowSystem::onClosed(Toplevel *toplevel)
{
    if (m_active == toplevel)
        m_active = nullptr;
    zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    std::erase_if(m_toplevels, [toplevel](const auto &t) { return t.get() == toplevel; });
}

void WlrWindowSystem::publish(bool announce)
{
    std::optional<ReportedFocus::Window> window;
    if (m_active)   // no process ids in this protocol
        window = ReportedFocus::Window{m_active->current.appId, {}, m_active->current.title, 0};
    if (m_focus.report(std::move(window)) && announce)
        Q_EMIT applicationActivated();
    else if (m_focus.takeWindowChange() && announce)
        Q_EMIT focusedWindowChanged();
}

bool WlrWindowSystem::isTrusted(bool /*prompt: wlroots compositors have no permission prompt*/)
{
    return untrustedReason().isEmpty();
}

QString WlrWindowSystem::untrustedReason() const
{
    if (!m_connection->isConnected())
        return m_connection->problem();
    if (m_finished)
        return QStringLiteral("The compositor stopped telling Kelvora which window is in front. Restart Kelvora.");
    if (!m_manager)
        return QStringLiteral("This Wayland compositor does not tell other programs which window is in front (it "
                              "lacks wlr foreign toplevel management). To record windows, use a compositor that "
                              "offers it (sway, Hyprland, labwc, Wayfire) or log into an X11 session.");
    return {};
}

std::optional<FrontmostApplication> WlrWindowSystem::frontmostApplication() { return m_focus.frontmostApplication(); }

std::optional<QString> WlrWindowSystem::focusedWindowTitle(qint64 processIdentifier)
{
    return m_focus.focusedWindowTitle(processIdentifier);
}
