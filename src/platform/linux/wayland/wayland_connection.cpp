#include "wayland_connection.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <wayland-client.h>

namespace {
constexpr int kFirstRetryMs = 250;
constexpr int kLongestRetryMs = 2000;
} // namespace

WaylandConnection::WaylandConnection(const char *displayName, QObject *parent) : QObject(parent)
{
    if (displayName)
        m_displayName = QByteArray(displayName);
    m_reconnect.setSingleShot(true);
    connect(&m_reconnect, &QTimer::timeout, this, &WaylandConnection::tryReconnect);
    if (!connectToCompositor() && !m_display && m_problem.isEmpty())
        m_problem = QStringLiteral("Kelvora cannot connect to the Wayland compositor (%1). Start Kelvora from your "
                                   "desktop session.")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

WaylandConnection::~WaylandConnection()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    disconnectFromCompositor();
}

bool WaylandConnection::connectToCompositor()
{
    m_display = wl_display_connect(m_displayName ? m_displayName->constData() : nullptr);
    if (!m_display)
        return false;   // errno says why
    m_registry = wl_display_get_registry(m_display);
    static const wl_registry_listener listener = {&WaylandConnection::onGlobal, &WaylandConnection::onGlobalRemove};
    wl_registry_add_listener(m_registry, &listener, this);
    m_readNotifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &WaylandConnection::readEvents);
    m_writeNotifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &WaylandConnection::flush);
    return roundtrip();   // the globals
}

void WaylandConnection::disconnectFromCompositor()
{
    // This may run inside a notifier's own signal: it goes once that returns.
    for (auto *notifier : {&m_readNotifier, &m_writeNotifier})
        if (*notifier) {
            (*notifier)->setEnabled(false);
            notifier->release()->deleteLater();
        }
    if (m_registry)
        wl_registry_destroy(m_registry);
    m_registry = nullptr;
    if (m_display)
        wl_display_disconnect(m_display);
    m_display = nullptr;
    m_globals.clear();
}

void WaylandConnection::tryReconnect()
{
    if (connectToCompositor()) {
        m_problem.clear();
        Q_EMIT reconnected();
        flush();
        return;
    }
    // Not there yet, or it went away again during the first round trip.
    disconnectFromCompositor();
    m_backoffMs = std::min(m_backoffMs * 2, kLongestRetryMs);
    m_reconnect.start(m_backoffMs);
}

bool WaylandConnection::isConnected() const { return m_display && m_problem.isEmpty(); }

void WaylandConnection::onGlobal(void *data, wl_registry *, uint32_t name, const char *interface, uint32_t version)
{
    static_cast<WaylandConnection *>(data)->m_globals.push_back({name, QString::fromUtf8(interface), version});
}

void WaylandConnection::onGlobalRemove(void *data, wl_registry *, uint32_t name)
{
    auto &globals = static_cast<WaylandConnection *>(data)->m_globals;
    std::erase_if(globals, [name](const Global &g) { return g.name == name; });
}

bool WaylandConnection::offers(const char *interface) const
{
    const QString wanted = QString::fromUtf8(interface);
    return std::any_of(m_globals.begin(), m_globals.end(), [&](const Global &g) { return g.interface == wanted; });
}

void *WaylandConnection::bind(const wl_interface *interface, uint32_t maxVersion)
{
    if (!isConnected())
        return nullptr;
    const QString wanted = QString::fromUtf8(interface->name);
    for (const Global &g : m_globals)
        if (g.interface == wanted)
            return wl_registry_bind(m_registry, g.name, interface, std::min(g.version, maxVersion));
    return nullptr;
}

bool WaylandConnection::roundtrip(int timeoutMs)
{
    if (!m_display)   // also while connecting again, before the problem is cleared
        return false;
    bool done = false;
    static const wl_callback_listener listener = {
        [](void *data, wl_callback *, uint32_t) { *static_cast<bool *>(data) = true; }};
    wl_callback *callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &listener, &done);
    const QDeadlineTimer deadline(timeoutMs);
    bool broken = false;
    while (!done && !broken) {
        while (wl_display_prepare_read(m_display) != 0)
            if (wl_display_dispatch_pending(m_display) < 0)
                broken = true;
        if (done || broken) {
            wl_display_cancel_read(m_display);
            break;
        }
        wl_display_flush(m_display);
        pollfd fd{wl_display_get_fd(m_display), POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(deadline.remainingTime()));
        if (ready <= 0) {
            wl_display_cancel_read(m_display);
            if (ready == 0 || errno != EINTR)
                break;
            continue;
        }
        broken = wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0;
    }
    // A late answer to a destroyed callback is dropped by libwayland.
    wl_callback_destroy(callback);
    if (broken)
        noteError();
    return done;
}

void WaylandConnection::flush()
{
    if (!isConnected())
        return;
    if (wl_display_flush(m_display) >= 0) {
        m_writeNotifier->setEnabled(false);
        return;
    }
    if (errno == EAGAIN)
        m_writeNotifier->setEnabled(true);
    else
        noteError();
}

void WaylandConnection::readEvents()
{
    if (!isConnected())
        return;
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0)
            return noteError();
    }
    // The socket is readable, so this takes what is there and does not wait.
    if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0)
        return noteError();
    flush();
    Q_EMIT dispatched();
}

void WaylandConnection::noteError()
{
    if (!m_problem.isEmpty())
        return;
    const int error = m_display ? wl_display_get_error(m_display) : 0;
    // A compositor that exits closes the socket: that is EPIPE (or no error yet), not something Kelvora did.
    m_problem = QStringLiteral("The Wayland compositor %1, so Kelvora cannot read windows or idle time now. It "
                               "connects again as soon as the compositor is back.")
                    .arg(error && error != EPIPE
                             ? QStringLiteral("broke Kelvora's connection (%1)")
                                   .arg(QString::fromLocal8Bit(std::strerror(error)))
                             : QStringLiteral("quit or restarted"));
    Q_EMIT lost();
    disconnectFromCompositor();
    m_backoffMs = kFirstRetryMs;
    m_reconnect.start(m_backoffMs);
}
