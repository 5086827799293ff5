#include "linux_power_events.h"

#include "dbus_types.h"
#include "idle_gated_poll.h"
#include "idle_sources.h"
#include "x11_connection.h"

#include <QMetaMethod>
#include <QSocketNotifier>
#include <cstdlib>
#include <xcb/dpms.h>
#include <xcb/screensaver.h>

LinuxPowerEvents::LinuxPowerEvents(QDBusConnection sessionBus, QDBusConnection systemBus, const char *x11Display,
                                   QObject *parent)
    : PowerEvents(parent), m_session(std::move(sessionBus)), m_system(std::move(systemBus))
{
    ensureDBusMetaTypes();
    if (x11Display) {
        auto x = std::make_unique<X11Connection>(x11Display);
        if (x->isUsable() && x->root() != XCB_WINDOW_NONE) {
            xcb_connection_t *c = x->get();
            const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_dpms_id);
            xcb_dpms_capable_reply_t *capable =
                ext && ext->present ? xcb_dpms_capable_reply(c, xcb_dpms_capable(c), nullptr) : nullptr;
            const bool dpms = capable && capable->capable;
            std::free(capable);
            // The X server's own screen saver says when it starts and stops: no polling for that.
            const xcb_query_extension_reply_t *saver = xcb_get_extension_data(c, &xcb_screensaver_id);
            if (saver && saver->present) {
                m_saverNotify = saver->first_event + XCB_SCREENSAVER_NOTIFY;
                xcb_screensaver_select_input(c, x->root(), XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
                xcb_flush(c);
                m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
                connect(m_notifier.get(), &QSocketNotifier::activated, this, &LinuxPowerEvents::readXEvents);
            }
            if (dpms) {
                m_idle = std::make_unique<X11IdleSource>(nullptr, x11Display);
                m_dpmsPoll = std::make_unique<IdleGatedPoll>(*m_idle, kDpmsQuietSeconds, kDpmsPolls, kDpmsPoll,
                                                             [this] { pollDpms(); });
            }
            if (dpms || m_notifier)
                m_x = std::move(x);
        }
    }

    // Signals from the name's owner only: anyone on the bus may send a look-alike.
    const struct
    {
        const char *service;
        const char *path;
        const char *interface;
    } savers[] = {
        {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
        {"org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver"},
        {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
    };
    if (m_session.isConnected())
        for (const auto &s : savers)
            m_session.connect(QString::fromLatin1(s.service), QString::fromLatin1(s.path),
                              QString::fromLatin1(s.interface), QStringLiteral("ActiveChanged"), this,
                              SLOT(onScreenSaverActiveChanged(bool)));
    if (m_system.isConnected())
        m_system.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                         SLOT(onPrepareForSleep(bool)));
}

LinuxPowerEvents::~LinuxPowerEvents() = default;

bool LinuxPowerEvents::isDpmsPolling() const { return m_dpmsPoll && m_dpmsPoll->isRunning(); }

// The DPMS level is only worth asking for while someone listens to the screens; a connection made in the middle of
// a signal emission settles first, so the decision runs from the event loop.
void LinuxPowerEvents::connectNotify(const QMetaMethod &) { updateListening(); }
void LinuxPowerEvents::disconnectNotify(const QMetaMethod &) { updateListening(); }

void LinuxPowerEvents::updateListening()
{
    if (!m_dpmsPoll || m_listenQueued)
        return;
    m_listenQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_listenQueued = false;
            const bool listening = isSignalConnected(QMetaMethod::fromSignal(&PowerEvents::screensDidSleep))
                || isSignalConnected(QMetaMethod::fromSignal(&PowerEvents::screensDidWake));
            if (listening)
                m_dpmsPoll->start();
            else
                m_dpmsPoll->stop();
        },
        Qt::QueuedConnection);
}

void LinuxPowerEvents::pollDpms()
{
    if (!m_dpmsPoll || !m_x->isUsable())
        return;
    xcb_dpms_info_reply_t *info = xcb_dpms_info_reply(m_x->get(), xcb_dpms_info(m_x->get()), nullptr);
    if (!info)
        return;
    // With DPMS disabled the level stays "on" whatever the monitor does.
    m_dpmsOff = info->state && info->power_level != XCB_DPMS_DPMS_MODE_ON;
    std::free(info);
    // A screen-saver event read along with the reply is out of the socket notifier's sight.
    takeXEvents(xcb_poll_for_queued_event);
    updateAsleep();
}

void LinuxPowerEvents::readXEvents()
{
    takeXEvents(xcb_poll_for_event);
    if (!m_x->isUsable())
        m_notifier->setEnabled(false);   // the server went away: the socket would read as ready forever
    updateAsleep();
}

void LinuxPowerEvents::takeXEvents(xcb_generic_event_t *(*next)(xcb_connection_t *))
{
    while (xcb_generic_event_t *event = next(m_x->get())) {
        if (m_saverNotify && (event->response_type & 0x7F) == m_saverNotify) {
            const auto state = reinterpret_cast<const xcb_screensaver_notify_event_t *>(event)->state;
            m_xSaverOn = state == XCB_SCREENSAVER_STATE_ON || state == XCB_SCREENSAVER_STATE_CYCLE;
        }
        std::free(event);
    }
}

void LinuxPowerEvents::onScreenSaverActiveChanged(bool active)
{
    m_saverActive = active;
    updateAsleep();
}

void LinuxPowerEvents::onPrepareForSleep(bool start)
{
    if (!start)
        Q_EMIT systemDidWake();
}

// Both sources describe the same screens: one announcement per change of the combined state, not one per source.
void LinuxPowerEvents::updateAsleep()
{
    const bool asleep = m_dpmsOff || m_saverActive || m_xSaverOn;
    if (asleep == m_asleep)
        return;
    m_asleep = asleep;
    if (asleep)
        Q_EMIT screensDidSleep();
    else
        Q_EMIT screensDidWake();
}
