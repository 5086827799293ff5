#pragma once
// The idle clock on Wayland compositors that tell clients when the seat went idle: ext_idle_notifier_v1 where
// offered, else the older org_kde_kwin_idle (what sway 1.7 offers). Both only report crossing a timeout, so the
// reading is synthesised: timeout + time since the "idle" event while idle, 0 after "resumed". With a timeout
// of a second, readings are exact from one second of inactivity on. While the compositor is away (restarting)
// the reading is 0; the notification is asked for again once the connection is back.
#include "idle_source.h"

#include <QElapsedTimer>
#include <memory>

class WaylandConnection;
struct wl_seat;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;

class WaylandIdleSource final : public IdleSource
{
    Q_OBJECT
public:
    // display: nullptr for $WAYLAND_DISPLAY.
    explicit WaylandIdleSource(QObject *parent = nullptr, const char *display = nullptr, int timeoutMs = 1000);
    ~WaylandIdleSource() override;

    // The compositor offers one of the two protocols and a seat.
    [[nodiscard]] bool isAvailable() const { return m_extNotification || m_kdeTimeout; }
    [[nodiscard]] double secondsSinceLastInput() override;
    [[nodiscard]] QString backendName() const override;

private:
    void bindIdle();
    void release();
    void idled();
    void resumed();

    std::unique_ptr<WaylandConnection> m_connection;
    int m_timeoutMs;
    wl_seat *m_seat = nullptr;
    ext_idle_notifier_v1 *m_extNotifier = nullptr;
    ext_idle_notification_v1 *m_extNotification = nullptr;
    org_kde_kwin_idle *m_kdeIdle = nullptr;
    org_kde_kwin_idle_timeout *m_kdeTimeout = nullptr;
    bool m_standardProtocol = false;   // ext_idle_notifier_v1, kept while the compositor is away
    QElapsedTimer m_idleSince;   // valid while idle
};
