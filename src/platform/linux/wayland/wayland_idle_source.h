#pragma once
// The idle clock on Wayland compositors that tell clients when the seat went idle: ext_idle_notifier_v1 where
// offered, else the older org_kde_kwin_idle (what sway 1.7 offers). Both only report crossing a timeout, so the
// reading is synthesised: timeout + time since the "idle" event while idle, 0 after "resumed". Sampled, the
// timeout is a second and readings are exact from one second of inactivity on. Watched, the timeout is the mark
// itself: nothing arrives while a person pauses shorter than the mark, "idle" is the mark reached and "resumed"
// the input that ends it. While the compositor is away (restarting) the reading is 0; the notification is asked
// for again once the connection is back.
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
    [[nodiscard]] bool watch(Crossing crossing, double seconds) override;
    void unwatch() override;
    [[nodiscard]] bool canWatch() const override { return isAvailable(); }

private:
    void bindIdle();
    void notifyAfter(int timeoutMs);   // replaces the notification with one of this timeout
    void dropNotification();
    void release();
    void idled();
    void resumed();

    std::unique_ptr<WaylandConnection> m_connection;
    int m_timeoutMs;           // while sampled
    int m_notifiedAfterMs = 0;   // the timeout of the notification asked for
    bool m_watching = false;
    wl_seat *m_seat = nullptr;
    ext_idle_notifier_v1 *m_extNotifier = nullptr;
    ext_idle_notification_v1 *m_extNotification = nullptr;
    org_kde_kwin_idle *m_kdeIdle = nullptr;
    org_kde_kwin_idle_timeout *m_kdeTimeout = nullptr;
    bool m_standardProtocol = false;   // ext_idle_notifier_v1, kept while the compositor is away
    QElapsedTimer m_idleSince;   // valid while idle
};
