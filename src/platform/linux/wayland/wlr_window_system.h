#pragma once
// The window system on wlroots compositors (sway, Hyprland, labwc, river with its add-on, ...): the compositor's
// list of toplevel windows (wlr foreign toplevel management) with each window's title, app_id and activated
// state, read on our own Wayland connection as the compositor sends changes. The protocol carries no process id,
// so the frontmost application's process identifier is always 0 (unknown). When the compositor restarts, the
// list is asked for again once the connection is back.
#include "reported_focus.h"
#include "window_system.h"

#include <memory>
#include <vector>

class WaylandConnection;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

class WlrWindowSystem final : public WindowSystem
{
    Q_OBJECT
public:
    // display: nullptr for $WAYLAND_DISPLAY. The index maps app_ids to installed applications.
    explicit WlrWindowSystem(QObject *parent = nullptr, const char *display = nullptr,
                             DesktopEntryIndex index = DesktopEntryIndex());
    ~WlrWindowSystem() override;

    // The compositor offers the toplevel list (decided once, at start-up).
    [[nodiscard]] bool offersToplevels() const { return m_offered; }

    [[nodiscard]] bool isTrusted(bool prompt) override;
    [[nodiscard]] QString untrustedReason() const override;
    [[nodiscard]] std::optional<FrontmostApplication> frontmostApplication() override;
    [[nodiscard]] std::optional<QString> focusedWindowTitle(qint64 processIdentifier) override;
    [[nodiscard]] QString backendName() const override { return QStringLiteral("wlr-foreign-toplevel"); }
    // Titles and windows in front arrive as events.
    [[nodiscard]] bool reportsWindowChanges() const override { return true; }

    struct Toplevel;

private:
    // Asks for the window list and reads it (bounded round trips); false when the compositor does not offer it.
    bool bindManager();
    // The connection is gone: so is everything bound on it.
    void release();
    void onDone(Toplevel *toplevel);
    void onClosed(Toplevel *toplevel);
    // After each batch of events: the window in front to m_focus, announcing application switches.
    void publish(bool announce);

    std::unique_ptr<WaylandConnection> m_connection;
    ReportedFocus m_focus;
    zwlr_foreign_toplevel_manager_v1 *m_manager = nullptr;
    bool m_offered = false;
    bool m_finished = false;
    std::vector<std::unique_ptr<Toplevel>> m_toplevels;
    Toplevel *m_active = nullptr;
};
