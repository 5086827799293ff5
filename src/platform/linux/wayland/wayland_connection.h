#pragma once
// One client connection to the Wayland compositor, read on the Qt event loop. The compositor's socket is watched
// with a QSocketNotifier and events are read and dispatched only when it is readable, so nothing here ever waits
// for the compositor, except the bounded round trips at start-up that learn what it offers. Every client loses
// its connection when the compositor exits; this one then connects again to the same socket, trying after 0.25 s,
// 0.5 s, 1 s, then every 2 s, so a restarted compositor is read again within seconds.
#include <QObject>
#include <QByteArray>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_interface;
class QSocketNotifier;

class WaylandConnection final : public QObject
{
    Q_OBJECT
public:
    // displayName: nullptr for $WAYLAND_DISPLAY.
    explicit WaylandConnection(const char *displayName = nullptr, QObject *parent = nullptr);
    ~WaylandConnection() override;

    [[nodiscard]] bool isConnected() const;
    [[nodiscard]] wl_display *display() const { return m_display; }
    // Why the connection is not (or no longer) usable, in words a person can act on; "" while it is.
    [[nodiscard]] QString problem() const { return m_problem; }

    struct Global
    {
        uint32_t name = 0;
        QString interface;
        uint32_t version = 0;
    };
    [[nodiscard]] const std::vector<Global> &globals() const { return m_globals; }
    [[nodiscard]] bool offers(const char *interface) const;
    // Binds the first global of that interface at min(offered, maxVersion); nullptr when it is not offered.
    [[nodiscard]] void *bind(const wl_interface *interface, uint32_t maxVersion);

    // Sends everything queued and waits, at most timeoutMs, until the compositor has answered it all. For
    // start-up only; false on timeout or a broken connection.
    bool roundtrip(int timeoutMs = 1000);
    // Sends queued requests without waiting; what the socket does not take now goes out when it is writable.
    void flush();

Q_SIGNALS:
    // The events that arrived were dispatched to their listeners.
    void dispatched();
    // The compositor closed the connection or it broke; problem() says so. Listeners destroy what they bound,
    // which is gone with the connection.
    void lost();
    // Connected again after a loss, with the compositor's globals known: listeners bind anew.
    void reconnected();

private:
    bool connectToCompositor();
    void disconnectFromCompositor();
    void tryReconnect();
    void readEvents();
    void noteError();
    static void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
    static void onGlobalRemove(void *data, wl_registry *registry, uint32_t name);

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    std::vector<Global> m_globals;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QString m_problem;
    std::optional<QByteArray> m_displayName;   // nullopt: $WAYLAND_DISPLAY
    QTimer m_reconnect;
    int m_backoffMs = 0;
};
