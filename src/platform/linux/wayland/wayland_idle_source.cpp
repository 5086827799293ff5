#include "wayland_idle_source.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"
#include "wayland_connection.h"

#include <wayland-client.h>

#include <algorithm>

WaylandIdleSource::WaylandIdleSource(QObject *parent, const char *display, int timeoutMs)
    : IdleSource(parent), m_connection(std::make_unique<WaylandConnection>(display)), m_timeoutMs(timeoutMs)
{
    bindIdle();
    connect(m_connection.get(), &WaylandConnection::lost, this, &WaylandIdleSource::release);
    connect(m_connection.get(), &WaylandConnection::reconnected, this, &WaylandIdleSource::bindIdle);
}

void WaylandIdleSource::bindIdle()
{
    m_seat = static_cast<wl_seat *>(m_connection->bind(&wl_seat_interface, 1));
    if (!m_seat)
        return;
    m_extNotifier = static_cast<ext_idle_notifier_v1 *>(m_connection->bind(&ext_idle_notifier_v1_interface, 1));
    if (m_extNotifier)
        m_standardProtocol = true;
    else
        m_kdeIdle = static_cast<org_kde_kwin_idle *>(m_connection->bind(&org_kde_kwin_idle_interface, 1));
    notifyAfter(m_watching && m_notifiedAfterMs > 0 ? m_notifiedAfterMs : m_timeoutMs);
    // Back after the compositor restarted: whoever watches looks again.
    if (m_watching)
        QMetaObject::invokeMethod(this, &IdleSource::markCrossed, Qt::QueuedConnection);
}

void WaylandIdleSource::notifyAfter(int timeoutMs)
{
    dropNotification();
    m_notifiedAfterMs = timeoutMs;
    const auto timeout = static_cast<uint32_t>(timeoutMs);
    if (m_extNotifier) {
        static const ext_idle_notification_v1_listener listener = {
            .idled = [](void *data, ext_idle_notification_v1 *) { static_cast<WaylandIdleSource *>(data)->idled(); },
            .resumed =
                [](void *data, ext_idle_notification_v1 *) { static_cast<WaylandIdleSource *>(data)->resumed(); },
        };
        m_extNotification = ext_idle_notifier_v1_get_idle_notification(m_extNotifier, timeout, m_seat);
        ext_idle_notification_v1_add_listener(m_extNotification, &listener, this);
    } else if (m_kdeIdle) {
        static const org_kde_kwin_idle_timeout_listener listener = {
            .idle = [](void *data, org_kde_kwin_idle_timeout *) { static_cast<WaylandIdleSource *>(data)->idled(); },
            .resumed =
                [](void *data, org_kde_kwin_idle_timeout *) { static_cast<WaylandIdleSource *>(data)->resumed(); },
        };
        m_kdeTimeout = org_kde_kwin_idle_get_idle_timeout(m_kdeIdle, m_seat, timeout);
        org_kde_kwin_idle_timeout_add_listener(m_kdeTimeout, &listener, this);
    }
    m_connection->flush();
}

void WaylandIdleSource::dropNotification()
{
    if (m_extNotification)
        ext_idle_notification_v1_destroy(m_extNotification);
    if (m_kdeTimeout)
        org_kde_kwin_idle_timeout_release(m_kdeTimeout);
    m_extNotification = nullptr;
    m_kdeTimeout = nullptr;
    m_idleSince.invalidate();
}

bool WaylandIdleSource::watch(Crossing crossing, double seconds)
{
    if (!isAvailable())
        return false;
    m_watching = true;
    if (crossing == Crossing::reaches) {
        // The compositor counts a new notification's timeout from its creation: asked right after input (a start,
        // the end of an away stretch), that is the last input.
        const int timeoutMs = static_cast<int>(std::clamp<double>(std::llround(seconds * 1000.0), 1, 1 << 30));
        if (m_idleSince.isValid() && secondsSinceLastInput() >= seconds)
            QMetaObject::invokeMethod(this, &IdleSource::markCrossed, Qt::QueuedConnection);
        else if (timeoutMs != m_notifiedAfterMs)
            notifyAfter(timeoutMs);
        return true;
    }
    // Input ends an idle notification with "resumed". One not idle yet is given a second to become so; the reader
    // looks again then, and sees the input after it.
    if (!m_idleSince.isValid() && m_notifiedAfterMs != m_timeoutMs)
        notifyAfter(m_timeoutMs);
    return true;
}

void WaylandIdleSource::unwatch()
{
    // Sampled from now on, also on a connection made again later.
    m_watching = false;
    if (isAvailable() && m_notifiedAfterMs != m_timeoutMs)
        notifyAfter(m_timeoutMs);
}

WaylandIdleSource::~WaylandIdleSource()
{
    release();
    m_connection->flush();
}

void WaylandIdleSource::release()
{
    dropNotification();
    if (m_extNotifier)
        ext_idle_notifier_v1_destroy(m_extNotifier);
    if (m_kdeIdle)
        org_kde_kwin_idle_destroy(m_kdeIdle);
    if (m_seat)
        wl_seat_destroy(m_seat);
    m_extNotifier = nullptr;
    m_kdeIdle = nullptr;
    m_seat = nullptr;
}

void WaylandIdleSource::idled()
{
    if (!m_idleSince.isValid())
        m_idleSince.start();
    if (m_watching)
        QMetaObject::invokeMethod(this, &IdleSource::markCrossed, Qt::QueuedConnection);
}

void WaylandIdleSource::resumed()
{
    m_idleSince.invalidate();
    if (m_watching)
        QMetaObject::invokeMethod(this, &IdleSource::markCrossed, Qt::QueuedConnection);
}

double WaylandIdleSource::secondsSinceLastInput()
{
    if (!m_idleSince.isValid() || !m_connection->isConnected())
        return 0.0;
    return (m_notifiedAfterMs + m_idleSince.elapsed()) / 1000.0;
}

QString WaylandIdleSource::backendName() const
{
    return m_standardProtocol ? QStringLiteral("wayland-ext-idle-notify") : QStringLiteral("wayland-kde-idle");
}
