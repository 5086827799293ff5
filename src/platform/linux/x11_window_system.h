#pragma once
// The window system on an X11 desktop: the active window from the window manager's _NET_ACTIVE_WINDOW, its
// application from WM_CLASS and the installed .desktop files, its process from _NET_WM_PID or the X server, its
// title from _NET_WM_NAME or WM_NAME. Application switches arrive as property events on the root window, title
// changes as property events on the active window and on the windows read before.
#include "desktop_entry_index.h"
#include "window_system.h"
#include "x11_connection.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <memory>
#include <vector>

class QSocketNotifier;

class X11WindowSystem final : public WindowSystem, private QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    // display: nullptr for $DISPLAY. The index is the application lookup (tests pass their own folders).
    explicit X11WindowSystem(QObject *parent = nullptr, const char *display = nullptr,
                             DesktopEntryIndex index = DesktopEntryIndex());
    ~X11WindowSystem() override;

    [[nodiscard]] bool isTrusted(bool prompt) override;
    [[nodiscard]] QString untrustedReason() const override { return m_reason; }
    [[nodiscard]] std::optional<FrontmostApplication> frontmostApplication() override;
    [[nodiscard]] std::optional<QString> focusedWindowTitle(qint64 processIdentifier) override;
    [[nodiscard]] QString backendName() const override { return QStringLiteral("x11"); }
    [[nodiscard]] bool reportsWindowChanges() const override { return m_notifier != nullptr; }

private:
    // What identifies an application across its windows.
    struct AppKey
    {
        qint64 pid = 0;
        QByteArray wmClass;
        bool operator==(const AppKey &) const = default;
    };
    struct WindowInfo
    {
        xcb_window_t window = XCB_WINDOW_NONE;
        AppKey key;
        // Read along with the key, and again only after the window reports a new title.
        QString title;
        bool titleKnown = false;
        bool netName = false;   // the title came from _NET_WM_NAME: that property alone is asked next time
    };
    struct Title
    {
        QString text;
        bool fromNetName = false;
    };

    [[nodiscard]] QString checkTrust();
    [[nodiscard]] xcb_window_t activeWindow();
    [[nodiscard]] std::optional<WindowInfo> windowInfo(xcb_window_t window);
    [[nodiscard]] qint64 pidFromServer(xcb_window_t window);
    // nullopt: the window is gone.
    [[nodiscard]] std::optional<Title> readTitle(xcb_window_t window, bool netNameFirst);
    [[nodiscard]] Title titleFrom(const std::optional<X11Connection::Property> &netName,
                                  const std::optional<X11Connection::Property> &wmName) const;
    void remember(const WindowInfo &info);
    void readEvents();
    void noteEvent(xcb_generic_event_t *event);
    // sequence: of an event on our own connection, which our reads can be ordered against.
    void noteRootProperty(xcb_atom_t atom, std::optional<uint32_t> sequence);
    // The root's property events as the application's Qt connection receives them.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    // Brings m_active up to date with the events read so far; true when the application changed.
    bool syncActive();
    // Property events of the active window and of the known ones behind until they retitle.
    void watchWindow(xcb_window_t window);
    void selectProperties(xcb_window_t window, bool on);
    // A switch, else a change of the focused window, as signals.
    void announce();
    void announceLater();
    // From a query: read what has arrived and keep m_active current, announcing from the event loop.
    void syncActiveFromQuery();

    X11Connection m_x;
    DesktopEntryIndex m_index;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QString m_reason;
    // The verdict of checkTrust, kept until an event says the window manager changed: its check window was
    // destroyed, or the root's _NET_SUPPORTING_WM_CHECK or _NET_SUPPORTED changed. Without events, asked each time.
    bool m_trustStale = true;
    xcb_window_t m_wmWindow = XCB_WINDOW_NONE;   // the window manager's check window, watched for its destruction
    bool m_hasXRes = false;
    struct
    {
        xcb_atom_t netActiveWindow = XCB_ATOM_NONE;
        xcb_atom_t netWmName = XCB_ATOM_NONE;
        xcb_atom_t netWmPid = XCB_ATOM_NONE;
        xcb_atom_t netSupportingWmCheck = XCB_ATOM_NONE;
        xcb_atom_t netSupported = XCB_ATOM_NONE;
        xcb_atom_t netClientList = XCB_ATOM_NONE;
        xcb_atom_t utf8String = XCB_ATOM_NONE;
        xcb_atom_t compoundText = XCB_ATOM_NONE;
    } m_atoms;
    // The active window, what identifies its application and its title, re-read only when _NET_ACTIVE_WINDOW
    // changes (a window's class and process do not change) or, for the title, when the window reports a new one.
    std::optional<WindowInfo> m_active;
    std::optional<uint32_t> m_activeReadSequence;   // of our last read of _NET_ACTIVE_WINDOW
    bool m_activeStale = true;
    // Windows read before, so that switching back reads nothing (each reply is a wake-up): their property events
    // stay selected behind and keep the title current until it changes. Kept while the window manager's
    // _NET_CLIENT_LIST stays the same: a window id can only be reused by another window after the first left that
    // list, which clears them all.
    struct KnownWindow
    {
        WindowInfo info;        // titleKnown: no title event since it was read
        bool selected = true;   // our property selection on it holds
    };
    [[nodiscard]] KnownWindow *known(xcb_window_t window);
    std::vector<KnownWindow> m_known;
    bool m_canKnowWindows = false;   // the window manager publishes _NET_CLIENT_LIST
    std::optional<AppKey> m_lastActivated;   // the application of the last activation we reported
    xcb_window_t m_watched = XCB_WINDOW_NONE;   // the active window, whose property events we receive
    bool m_windowChanged = false;               // a retitle or another window in front, not yet announced
    bool m_switchPending = false;               // a switch seen inside a query, not yet announced
    bool m_announceQueued = false;
};
