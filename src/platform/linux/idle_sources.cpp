/*
 * Implements the system idle clock in two ways. X11IdleSource reads the X screensaver extension's
 * time since input. Through the SYNC extension's IDLETIME counter it keeps one server alarm, whose
 * notify events arrive on the X socket, and readEvents() drains them and emits markCrossed().
 * Alarms that arrive while a query reply is read are collected in secondsSinceLastInput() instead.
 * DBusIdleSource asks a session-bus service for the idle time with a blocking call and cannot
 * watch marks; probe() picks the first service that answers.
 */
#include "idle_sources.h"

#include "dbus_types.h"

#include <QByteArrayView>
#include <QDBusMessage>
#include <QSocketNotifier>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <xcb/screensaver.h>
#include <xcb/sync.h>

namespace {
// Caps each blocking idle-time call, so a silent service stalls the caller for at most a quarter
// second.
constexpr int kDBusTimeoutMs = 250;

// The IDLETIME system counter, or XCB_NONE. The list is walked by hand: libxcb-sync 1.15's
// xcb_sync_systemcounter_name() points 2 bytes past each name.
uint32_t idleTimeCounter(xcb_connection_t *c)
{
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_sync_id);
    if (!ext || !ext->present)
        return XCB_NONE;
    // SYNC must be initialized before its other requests. The reply itself is not needed, so it is
    // freed at once.
    std::free(xcb_sync_initialize_reply(c, xcb_sync_initialize(c, XCB_SYNC_MAJOR_VERSION, XCB_SYNC_MINOR_VERSION),
                                        nullptr));
    xcb_sync_list_system_counters_reply_t *reply =
        xcb_sync_list_system_counters_reply(c, xcb_sync_list_system_counters(c), nullptr);
    if (!reply)
        return XCB_NONE;
    // Each entry: counter (4), resolution (8), name length (2), the name, padded to 4 bytes.
    constexpr size_t kHeader = 14;
    const auto *p = reinterpret_cast<const uint8_t *>(reply + 1);
    // An X reply is 32 bytes plus length units of 4 bytes, and entries are never read past that
    // end.
    const auto *end = reinterpret_cast<const uint8_t *>(reply) + 32 + size_t(reply->length) * 4;
    uint32_t found = XCB_NONE;
    for (uint32_t i = 0; i < reply->counters_len && p + kHeader <= end && found == XCB_NONE; ++i) {
        uint32_t counter = 0;
        uint16_t length = 0;
        std::memcpy(&counter, p, sizeof counter);
        std::memcpy(&length, p + 12, sizeof length);
        // A name running past the end of the reply stops the walk.
        if (p + kHeader + length > end)
            break;
        if (QByteArrayView(p + kHeader, length) == "IDLETIME")
            found = counter;
        // Steps to the next entry, rounded up to 4 bytes: an 8-byte name gives 14+8=22, rounded to
        // 24.
        p += (kHeader + length + 3) & ~size_t(3);
    }
    std::free(reply);
    return found;
}

xcb_sync_int64_t syncValue(int64_t value)
{
    // Splits the value into a high signed half and a low unsigned 32-bit half, e.g. 30000 gives hi
    // 0, lo 30000.
    return {static_cast<int32_t>(value >> 32), static_cast<uint32_t>(value & 0xffffffff)};
}
} // namespace

X11IdleSource::X11IdleSource(QObject *parent, const char *display) : IdleSource(parent), m_x(display)
{
    // Returning here leaves the source unavailable: secondsSinceLastInput() returns 0 and watch()
    // returns false.
    if (!m_x.isUsable() || m_x.root() == XCB_WINDOW_NONE)
        return;
    xcb_connection_t *c = m_x.get();
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_screensaver_id);
    m_available = ext && ext->present;
    if (!m_available)
        return;
    m_idleCounter = idleTimeCounter(c);
    // Without the counter the source can still be sampled, but not watched.
    if (m_idleCounter == XCB_NONE)
        return;
    // The alarm notify event code is an offset from the SYNC extension's first event number.
    m_alarmNotify = xcb_get_extension_data(c, &xcb_sync_id)->first_event + XCB_SYNC_ALARM_NOTIFY;
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11IdleSource::readEvents);
}

X11IdleSource::~X11IdleSource() = default;

double X11IdleSource::secondsSinceLastInput()
{
    if (!m_available || !m_x.isUsable())
        return 0.0;
    xcb_screensaver_query_info_reply_t *reply = xcb_screensaver_query_info_reply(
        m_x.get(), xcb_screensaver_query_info(m_x.get(), m_x.root()), nullptr);
    if (!reply)
        return 0.0;
    // ms_since_user_input is in milliseconds, so 1500 reads as 1.5 s.
    const double seconds = reply->ms_since_user_input / 1000.0;
    // After freeing the reply, alarms xcb read along with it are drained from its queue.
    // markCrossed is posted queued, so listeners run after this call returns rather than inside
    // it.
    std::free(reply);
    // Alarms read along with the reply are out of the socket notifier's sight.
    if (m_alarmNotify && takeAlarms(xcb_poll_for_queued_event))
        QMetaObject::invokeMethod(this, &IdleSource::markCrossed, Qt::QueuedConnection);
    return seconds;
}

bool X11IdleSource::watch(Crossing crossing, double seconds)
{
    if (m_idleCounter == XCB_NONE || !m_x.isUsable())
        return false;
    xcb_connection_t *c = m_x.get();
    // Clamping keeps llround finite and non-negative, e.g. 30 s gives 30000 ms.
    const int64_t ms = std::llround(std::clamp(seconds, 0.0, 1e12) * 1000.0);
    int64_t value = ms;
    uint32_t testType = XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON;
    if (crossing == Crossing::dropsBelow) {
        // Nothing reads below 0: below 1 ms, wait for the clock to move instead and let the reader look again.
        if (ms >= 1)
            testType = XCB_SYNC_TESTTYPE_NEGATIVE_COMPARISON;
        // A negative comparison fires when the counter is at or below the value, so 30000 ms sets
        // 29999, which fires once input resets the clock under the mark.
        value = ms >= 1 ? ms - 1 : 1;
    }
    // The create and change requests take the same values under two names.
    const auto fill = [&](auto &alarm) {
        alarm.counter = m_idleCounter;
        alarm.valueType = XCB_SYNC_VALUETYPE_ABSOLUTE;
        alarm.value = syncValue(value);
        alarm.testType = testType;
        alarm.delta = syncValue(0);
        // events = 1 asks the server to send notify events for this alarm.
        alarm.events = 1;
    };
    const uint32_t mask = XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE | XCB_SYNC_CA_TEST_TYPE
        | XCB_SYNC_CA_DELTA | XCB_SYNC_CA_EVENTS;
    // A comparison that already holds fires at once, so a mark passed before the call is not missed.
    if (m_alarm == XCB_NONE) {
        // Only one alarm exists: it is created on the first watch() and changed afterwards, so
        // each new watch() replaces the old mark.
        m_alarm = xcb_generate_id(c);
        xcb_sync_create_alarm_value_list_t alarm{};
        fill(alarm);
        xcb_sync_create_alarm_aux(c, m_alarm, mask, &alarm);
    } else {
        xcb_sync_change_alarm_value_list_t alarm{};
        fill(alarm);
        xcb_sync_change_alarm_aux(c, m_alarm, mask, &alarm);
    }
    // Flushes so the request reaches the server now, not with the next query.
    xcb_flush(c);
    return true;
}

void X11IdleSource::unwatch()
{
    if (m_alarm == XCB_NONE || !m_x.isUsable())
        return;
    xcb_sync_destroy_alarm(m_x.get(), m_alarm);
    xcb_flush(m_x.get());
    // Reset so the next watch() creates a fresh alarm, and so that takeAlarms() ignores alarm
    // events still in flight.
    m_alarm = XCB_NONE;
}

void X11IdleSource::readEvents()
{
    // Drains every event already read or now readable; events other than the alarm are freed and
    // dropped.
    const bool crossed = takeAlarms(xcb_poll_for_event);
    if (!m_x.isUsable()) {
        m_notifier->setEnabled(false);   // the server went away: the socket would read as ready forever
        return;
    }
    if (crossed)
        Q_EMIT markCrossed();
}

bool X11IdleSource::takeAlarms(xcb_generic_event_t *(*next)(xcb_connection_t *))
{
    bool crossed = false;
    // The 0x7F mask clears the bit X sets on events sent by other clients, so only the event code
    // is compared.
    while (xcb_generic_event_t *event = next(m_x.get())) {
        // An alarm event that was on its way when the mark changed is harmless: the reader only looks again.
        if ((event->response_type & 0x7F) == m_alarmNotify && m_alarm != XCB_NONE)
            crossed = crossed || reinterpret_cast<xcb_sync_alarm_notify_event_t *>(event)->alarm == m_alarm;
        // Each event xcb returns is heap-allocated and must be freed by the caller.
        std::free(event);
    }
    return crossed;
}

DBusIdleSource::DBusIdleSource(Service service, QDBusConnection bus, QObject *parent)
    : IdleSource(parent), m_service(service), m_bus(std::move(bus))
{
    ensureDBusMetaTypes();
}

std::unique_ptr<DBusIdleSource> DBusIdleSource::probe(const QDBusConnection &bus, QObject *parent)
{
    // Each service is tried with a real call, at most 250 ms each, in preference order.
    if (!bus.isConnected())
        return nullptr;
    for (const Service service : {Service::MutterIdleMonitor, Service::FreedesktopScreenSaver}) {
        // GNOME Shell owns org.freedesktop.ScreenSaver too but refuses GetSessionIdleTime: only an answer counts.
        auto source = std::make_unique<DBusIdleSource>(service, bus, parent);
        if (source->read())
            return source;
    }
    return nullptr;
}

std::optional<double> DBusIdleSource::read()
{
    const bool mutter = m_service == Service::MutterIdleMonitor;
    QDBusMessage call = mutter
        ? QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                         QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                                         QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"))
        : QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                         QStringLiteral("/org/freedesktop/ScreenSaver"),
                                         QStringLiteral("org.freedesktop.ScreenSaver"),
                                         QStringLiteral("GetSessionIdleTime"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kDBusTimeoutMs);
    // Error replies, timeouts, empty replies, non-numbers and negative values all give nullopt; a
    // valid 1500 becomes 1.5 s.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const qlonglong ms = reply.arguments().constFirst().toLongLong(&ok);
    if (!ok || ms < 0)
        return std::nullopt;
    return static_cast<double>(ms) / 1000.0;
}

// A failed read gives 0, as the IdleSource contract requires when the source cannot be read.
double DBusIdleSource::secondsSinceLastInput() { return read().value_or(0.0); }

QString DBusIdleSource::backendName() const
{
    return m_service == Service::MutterIdleMonitor ? QStringLiteral("mutter-idle-monitor")
                                                   : QStringLiteral("freedesktop-screensaver");
}
