#include "x11_window_system.h"

#include "x11_text.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <xcb/res.h>

Q_LOGGING_CATEGORY(lcX11, "kelvora.platform.x11", QtWarningMsg)

namespace {
// Titles longer than this are cut: nobody reads them and a hostile client could publish megabytes.
constexpr uint32_t kMaxTitleBytes = 8192;
constexpr uint32_t kMaxClassBytes = 1024;
constexpr uint32_t kMaxSupportedBytes = 4096 * 4;
constexpr size_t kKnownWindows = 16;

bool sharesQtDisplay(const char *display)
{
    const QCoreApplication *app = QCoreApplication::instance();
    // Qt's xcb platform opens $DISPLAY unless told another (the platformName property needs no link to Qt Gui).
    return app && app->property("platformName").toString() == QLatin1String("xcb")
        && !QCoreApplication::arguments().contains(QLatin1String("-display"))
        && (!display || qgetenv("DISPLAY") == display);
}
} // namespace

X11WindowSystem::X11WindowSystem(QObject *parent, const char *display, DesktopEntryIndex index)
    : WindowSystem(parent), m_x(display), m_index(std::move(index))
{
    if (!m_x.isUsable() || m_x.root() == XCB_WINDOW_NONE) {
        m_reason = m_x.problem();
        return;
    }
    xcb_connection_t *c = m_x.get();
    const char *names[] = {"_NET_ACTIVE_WINDOW", "_NET_WM_NAME",       "_NET_WM_PID",  "_NET_SUPPORTING_WM_CHECK",
                           "_NET_SUPPORTED",     "_NET_CLIENT_LIST",   "UTF8_STRING",  "COMPOUND_TEXT"};
    xcb_atom_t *targets[] = {&m_atoms.netActiveWindow, &m_atoms.netWmName,     &m_atoms.netWmPid,
                             &m_atoms.netSupportingWmCheck, &m_atoms.netSupported, &m_atoms.netClientList,
                             &m_atoms.utf8String,      &m_atoms.compoundText};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    for (size_t i = 0; i < std::size(names); ++i) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
        *targets[i] = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
    }
    const xcb_query_extension_reply_t *res = xcb_get_extension_data(c, &xcb_res_id);
    m_hasXRes = res && res->present;

    // Property events on the root window are how application switches reach us: no polling. Where this process
    // has Qt's own connection to the same display, they are read there: Qt selects them on the root for itself, and
    // the same events on this connection as well woke the process once more for each (three times a switch).
    if (sharesQtDisplay(display)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    } else {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, m_x.root(), XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(c);
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11WindowSystem::readEvents);

    m_reason = checkTrust();
    m_trustStale = false;
    (void)syncActive();   // what is in front at the start is no switch
}

X11WindowSystem::~X11WindowSystem() = default;

bool X11WindowSystem::isTrusted(bool /*prompt: X11 has no permission prompt*/)
{
    // Events read first: they may say the window manager went or came.
    syncActiveFromQuery();
    if (m_trustStale || !m_notifier || !m_notifier->isEnabled()) {
        m_reason = checkTrust();
        m_trustStale = false;
    }
    return m_reason.isEmpty();
}

QString X11WindowSystem::checkTrust()
{
    if (!m_x.isUsable() || m_x.root() == XCB_WINDOW_NONE) {
        if (m_notifier)
            m_notifier->setEnabled(false);
        return m_x.problem();
    }
    const QString noWindowManager = QStringLiteral(
        "No window manager on this X display tells Kelvora which window is active. Start a window manager that "
        "follows the EWMH standard (most desktops do), then try again.");
    const auto checkCookie = m_x.requestProperty(m_x.root(), m_atoms.netSupportingWmCheck, 4);
    const auto supportedCookie = m_x.requestProperty(m_x.root(), m_atoms.netSupported, kMaxSupportedBytes);
    const std::optional<uint32_t> wmWindow = X11Connection::firstCard32(m_x.takeProperty(checkCookie));
    const std::optional<X11Connection::Property> supported = m_x.takeProperty(supportedCookie);
    if (!wmWindow || *wmWindow == XCB_WINDOW_NONE)
        return noWindowManager;
    // A window manager that died leaves its check property on the root; the child window proves it is alive.
    const std::optional<uint32_t> confirmed = X11Connection::firstCard32(
        m_x.takeProperty(m_x.requestProperty(*wmWindow, m_atoms.netSupportingWmCheck, 4)));
    if (confirmed != wmWindow)
        return noWindowManager;
    if (*wmWindow != m_wmWindow) {
        // Its destruction is the window manager's death: the properties it left on the root would say nothing.
        const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_x.get(), *wmWindow, XCB_CW_EVENT_MASK, &structure);
        xcb_flush(m_x.get());
        m_wmWindow = *wmWindow;
    }
    bool supportsActive = false;
    bool supportsClientList = false;
    if (supported && supported->format == 32) {
        const qsizetype count = supported->value.size() / 4;
        for (qsizetype i = 0; i < count; ++i) {
            uint32_t atom = 0;
            std::memcpy(&atom, supported->value.constData() + i * 4, 4);
            supportsActive = supportsActive || atom == m_atoms.netActiveWindow;
            supportsClientList = supportsClientList || atom == m_atoms.netClientList;
        }
    }
    // Without the list's changes nothing says that a known window's id now names another window.
    m_canKnowWindows = supportsClientList;
    m_known.clear();
    if (!supportsActive)
        return QStringLiteral("Your window manager does not publish the active window (_NET_ACTIVE_WINDOW), so "
                              "Kelvora cannot see which window is in front. Use a window manager or desktop that "
                              "supports it (most do).");
    return {};
}

xcb_window_t X11WindowSystem::activeWindow()
{
    if (!m_x.isUsable())
        return XCB_WINDOW_NONE;
    const xcb_get_property_cookie_t cookie = m_x.requestProperty(m_x.root(), m_atoms.netActiveWindow, 4);
    m_activeReadSequence = cookie.sequence;
    return X11Connection::firstCard32(m_x.takeProperty(cookie)).value_or(XCB_WINDOW_NONE);
}

qint64 X11WindowSystem::pidFromServer(xcb_window_t window)
{
    if (!m_hasXRes)
        return 0;
    xcb_res_client_id_spec_t query{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_generic_error_t *error = nullptr;
    xcb_res_query_client_ids_reply_t *reply =
        xcb_res_query_client_ids_reply(m_x.get(), xcb_res_query_client_ids(m_x.get(), 1, &query), &error);
    std::free(error);
    if (!reply)
        return 0;
    qint64 pid = 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem; xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)
            || xcb_res_client_id_value_value_length(it.data) < 1)
            continue;
        pid = *xcb_res_client_id_value_value(it.data);
        break;
    }
    std::free(reply);
    return pid;
}

std::optional<X11WindowSystem::WindowInfo> X11WindowSystem::windowInfo(xcb_window_t window)
{
    if (KnownWindow *const known = this->known(window)) {
        WindowInfo &info = known->info;
        if (!info.titleKnown) {
            const std::optional<Title> title = readTitle(window, info.netName);
            if (!title) {
                std::erase_if(m_known, [window](const KnownWindow &k) { return k.info.window == window; });
                return std::nullopt;
            }
            info.title = title->text;
            info.netName = title->fromNetName;
            info.titleKnown = true;
        }
        return info;
    }
    // One round trip for all four: the title is what the first capture after a switch asks next.
    const auto classCookie = m_x.requestProperty(window, XCB_ATOM_WM_CLASS, kMaxClassBytes);
    const auto pidCookie = m_x.requestProperty(window, m_atoms.netWmPid, 4);
    const auto netNameCookie = m_x.requestProperty(window, m_atoms.netWmName, kMaxTitleBytes);
    const auto wmNameCookie = m_x.requestProperty(window, XCB_ATOM_WM_NAME, kMaxTitleBytes);
    bool gone = false;
    const std::optional<X11Connection::Property> wmClass = m_x.takeProperty(classCookie, &gone);
    const std::optional<uint32_t> pid = X11Connection::firstCard32(m_x.takeProperty(pidCookie));
    const std::optional<X11Connection::Property> netName = m_x.takeProperty(netNameCookie);
    const std::optional<X11Connection::Property> wmName = m_x.takeProperty(wmNameCookie);
    if (gone)
        return std::nullopt;   // closed since it was reported active
    const Title title = titleFrom(netName, wmName);
    WindowInfo info{window, {}, title.text, true, title.fromNetName};
    info.key.wmClass = wmClass ? wmClass->value : QByteArray();
    // _NET_WM_PID is what the client says; clients that set none (xmessage, old toolkits) are asked of the server.
    info.key.pid = pid && *pid > 0 ? static_cast<qint64>(*pid) : pidFromServer(window);
    remember(info);
    return info;
}

X11WindowSystem::KnownWindow *X11WindowSystem::known(xcb_window_t window)
{
    const auto it = std::find_if(m_known.begin(), m_known.end(),
                                 [window](const KnownWindow &k) { return k.info.window == window; });
    return it == m_known.end() ? nullptr : &*it;
}

void X11WindowSystem::remember(const WindowInfo &info)
{
    // A class may still come (see frontmostApplication): such a window is asked in full again. Its property events
    // are selected already: it is the active window.
    if (!m_canKnowWindows || info.key.wmClass.isEmpty())
        return;
    if (m_known.size() >= kKnownWindows)
        m_known.erase(m_known.begin());
    m_known.push_back({info, true});
}

std::optional<X11WindowSystem::Title> X11WindowSystem::readTitle(xcb_window_t window, bool netNameFirst)
{
    bool gone = false;
    std::optional<X11Connection::Property> netName;
    std::optional<X11Connection::Property> wmName;
    if (netNameFirst) {
        // It had a _NET_WM_NAME: one reply, and WM_NAME only if that is gone.
        netName = m_x.takeProperty(m_x.requestProperty(window, m_atoms.netWmName, kMaxTitleBytes), &gone);
        if (gone)
            return std::nullopt;
        if (Title title = titleFrom(netName, std::nullopt); !title.text.isEmpty())
            return title;
        wmName = m_x.takeProperty(m_x.requestProperty(window, XCB_ATOM_WM_NAME, kMaxTitleBytes), &gone);
    } else {
        const auto netCookie = m_x.requestProperty(window, m_atoms.netWmName, kMaxTitleBytes);
        const auto icccmCookie = m_x.requestProperty(window, XCB_ATOM_WM_NAME, kMaxTitleBytes);
        netName = m_x.takeProperty(netCookie, &gone);
        wmName = m_x.takeProperty(icccmCookie);
    }
    if (gone)
        return std::nullopt;
    return titleFrom(netName, wmName);
}

std::optional<FrontmostApplication> X11WindowSystem::frontmostApplication()
{
    syncActiveFromQuery();
    if (!m_active)
        return std::nullopt;
    // Some clients set WM_CLASS only after the window is shown: ask again until it is there.
    if (m_active->key.wmClass.isEmpty()) {
        if (auto again = windowInfo(m_active->window))
            m_active->key.wmClass = again->key.wmClass;
    }
    FrontmostApplication app;
    app.processIdentifier = m_active->key.pid;
    const X11Text::WmClass wmClass = X11Text::parseWmClass(m_active->key.wmClass);
    if (const auto entry = m_index.find(wmClass.instance, wmClass.className)) {
        app.localizedName = entry->name;
        app.bundleIdentifier = entry->id;
    } else {
        if (!wmClass.className.isEmpty())
            app.localizedName = wmClass.className;
        if (!wmClass.instance.isEmpty())
            app.bundleIdentifier = wmClass.instance;
    }
    return app;
}

std::optional<QString> X11WindowSystem::focusedWindowTitle(qint64 processIdentifier)
{
    syncActiveFromQuery();
    // Only the window in front, and only when it belongs to that process.
    if (!m_active || m_active->key.pid != processIdentifier)
        return std::nullopt;
    // What we hold, or this read, sees every title change reported so far; those reported while waiting for it are
    // announced.
    m_windowChanged = false;
    if (!m_active->titleKnown) {
        const std::optional<Title> title = readTitle(m_active->window, m_active->netName);
        if (!title) {
            // Closed while the window manager still names it active: look again next time.
            m_active.reset();
            m_activeStale = true;
            announceLater();
            return std::nullopt;
        }
        m_active->title = title->text;
        m_active->netName = title->fromNetName;
        m_active->titleKnown = true;
        if (KnownWindow *const known = this->known(m_active->window))
            known->info = *m_active;
        while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_x.get()))
            noteEvent(event);
        announceLater();
    }
    if (!m_active || m_active->title.isEmpty())
        return std::nullopt;
    return m_active->title;
}

X11WindowSystem::Title X11WindowSystem::titleFrom(const std::optional<X11Connection::Property> &netName,
                                                  const std::optional<X11Connection::Property> &wmName) const
{
    // _NET_WM_NAME is UTF-8 by definition, whatever type a client tags it with.
    if (netName && netName->format == 8) {
        if (QString title = X11Text::decode(X11Text::Encoding::Utf8, netName->value); !title.isEmpty())
            return {title, true};
    }
    QString title;
    if (wmName && wmName->format == 8) {
        X11Text::Encoding encoding = X11Text::Encoding::Latin1;
        if (wmName->type == m_atoms.utf8String)
            encoding = X11Text::Encoding::Utf8;
        else if (wmName->type == m_atoms.compoundText)
            encoding = X11Text::Encoding::CompoundText;
        title = X11Text::decode(encoding, wmName->value);
    }
    return {title, false};
}

void X11WindowSystem::readEvents()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_x.get()))
        noteEvent(event);
    if (xcb_connection_has_error(m_x.get())) {
        // The server went away: stop listening (the socket would report readable forever) and say why.
        m_notifier->setEnabled(false);
        m_active.reset();
        m_reason = m_x.problem();
        return;
    }
    announce();
}

void X11WindowSystem::announce()
{
    const bool switched = syncActive() || std::exchange(m_switchPending, false);
    const bool changed = std::exchange(m_windowChanged, false);
    if (switched)
        Q_EMIT applicationActivated();
    else if (changed)
        Q_EMIT focusedWindowChanged();
}

void X11WindowSystem::announceLater()
{
    if (m_announceQueued || (!m_switchPending && !m_windowChanged && !m_activeStale))
        return;
    m_announceQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_announceQueued = false;
            announce();
        },
        Qt::QueuedConnection);
}

void X11WindowSystem::noteEvent(xcb_generic_event_t *event)
{
    if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        const bool title = notify->atom == m_atoms.netWmName || notify->atom == XCB_ATOM_WM_NAME;
        KnownWindow *const known = this->known(notify->window);
        if (notify->window == m_x.root()) {
            noteRootProperty(notify->atom, event->full_sequence);
        } else if (notify->window == m_watched) {
            if (title) {
                m_windowChanged = true;
                if (m_active && m_active->window == notify->window)
                    m_active->titleKnown = false;
                if (known)
                    known->info.titleKnown = false;
            }
        } else if (!known || title) {
            // A window behind that retitles may well go on (a terminal, a download): we stop listening, and ask for
            // its title when it comes back. Another change of a known one (its state, as focus leaves it) keeps its
            // title; a window we no longer know is dropped as well.
            selectProperties(notify->window, false);
            if (known) {
                known->info.titleKnown = false;
                known->selected = false;
            }
        }
    } else if ((event->response_type & 0x7F) == XCB_DESTROY_NOTIFY) {
        if (reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == m_wmWindow) {
            m_wmWindow = XCB_WINDOW_NONE;
            m_trustStale = true;
        }
    } else if (event->response_type == 0) {
        qCDebug(lcX11) << "X error" << reinterpret_cast<const xcb_generic_error_t *>(event)->error_code;
    }
    std::free(event);
}

void X11WindowSystem::noteRootProperty(xcb_atom_t atom, std::optional<uint32_t> sequence)
{
    if (atom == m_atoms.netActiveWindow) {
        // A change the server made before it answered our last read is in that answer already (a window manager
        // may set the property twice per switch, and the second notice often comes with the answer).
        if (!sequence || !m_activeReadSequence || int32_t(*sequence - *m_activeReadSequence) >= 0)
            m_activeStale = true;
    } else if (atom == m_atoms.netSupportingWmCheck || atom == m_atoms.netSupported) {
        m_trustStale = true;
    } else if (atom == m_atoms.netClientList) {
        m_known.clear();   // a window went or came: its id may name another window from now on
    }
}

bool X11WindowSystem::nativeEventFilter(const QByteArray &eventType, void *message, qintptr * /*result*/)
{
    if (eventType != "xcb_generic_event_t" || !m_x.isUsable())
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    if (notify->window != m_x.root())
        return false;
    // Qt hands over the events it read in one batch; the reads wait for the event loop, once for all of them.
    noteRootProperty(notify->atom, std::nullopt);
    announceLater();
    return false;   // Qt's own, too
}

bool X11WindowSystem::syncActive()
{
    if (!m_x.isUsable())
        return false;
    while (m_activeStale) {
        m_activeStale = false;
        const xcb_window_t window = activeWindow();
        // Watched before it is read: a retitle after the read arrives as an event. A known window's retitles before
        // the answer came before it, and are read first.
        watchWindow(window);
        while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_x.get()))
            noteEvent(event);
        // 0x0 comes and goes between two windows: no frontmost application, and nothing to announce. The same window
        // again (a window manager may set the property twice per switch) is not read again: its title changes
        // arrive as events.
        if (window == XCB_WINDOW_NONE)
            m_active.reset();
        else if (!m_active || m_active->window != window)
            m_active = windowInfo(window);
        // The replies may have brought newer changes along; the socket notifier will not see those again.
        while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_x.get()))
            noteEvent(event);
    }
    if (!m_active || m_lastActivated == m_active->key)
        return false;
    m_lastActivated = m_active->key;
    return true;
}

void X11WindowSystem::watchWindow(xcb_window_t window)
{
    if (window == m_watched)
        return;
    // The window left behind keeps its selection until it retitles (see noteEvent): no request for it now, and none
    // that a window already gone would answer with an error.
    if (window != XCB_WINDOW_NONE) {
        KnownWindow *const known = this->known(window);
        if (!known || !known->selected)
            selectProperties(window, true);
        if (known)
            known->selected = true;
    }
    m_watched = window;
    // Another window in front, of the same application or not: its title is another one.
    m_windowChanged = true;
}

void X11WindowSystem::selectProperties(xcb_window_t window, bool on)
{
    // Selections are per client: dropping ours leaves the window's other listeners alone.
    const uint32_t mask = on ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(m_x.get(), window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_x.get());
}

// Called inside a query: events already read by a reply sit in xcb's queue where the socket notifier cannot see
// them, and the announcement must not re-enter whoever is asking, so it goes through the event loop.
void X11WindowSystem::syncActiveFromQuery()
{
    if (!m_x.isUsable())
        return;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_x.get()))
        noteEvent(event);
    if (syncActive())
        m_switchPending = true;
    announceLater();
}
