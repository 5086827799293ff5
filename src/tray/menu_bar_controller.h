#pragma once
// The tray icon and the popover it opens: Kelvora's only permanent user interface.
//
// The icon shows whether recording is on; a left click opens the popover (or the setup checklist while Kelvora is
// signed in but cannot read windows), a right click the menu "Setup Checklist…" / "Close Kelvora App". The popover
// is a frameless Qt Quick window placed against the icon; it closes when it loses the focus, on Escape (once nothing
// inside took it: an open menu closes first), on a second click on the icon and before the checklist opens, and
// gives the focus back to the window that had it. It is built at its first open (building it ahead would cost a
// recording Kelvora memory for a window it may never show) and hidden, not destroyed, between opens.
//
// A tray host may appear a moment after login, and Qt decides once per process whether the tray speaks
// StatusNotifierItem or XEmbed, so the icon is created only once a host is there. When none appears in time the
// popover becomes an ordinary small window, and Kelvora says why.
//
// Everything the controller does to the rest of Kelvora goes through Hooks. Main thread only.
#include "x11.h"

#include <QColor>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QDBusServiceWatcher;
class QMenu;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QSystemTrayIcon;
class QTimer;

class MenuBarController : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        QObject *viewModel = nullptr;              // handed to the popover's root as `viewModel`
        std::function<void()> popoverDidShow;      // the view model's pair
        std::function<void()> popoverDidClose;
        std::function<void()> syncWithServer;      // started on each open
        std::function<bool()> isSignedIn;
        std::function<bool()> isAccessibilityTrusted;   // asked without a prompt
        std::function<void()> showChecklist;
        std::function<void()> quit;
        std::function<void(const QString &title, const QString &body)> notify;
    };
    struct Options
    {
        // How long to wait for a tray host before falling back to a window.
        std::chrono::milliseconds trayWait{5000};
        // Whether a tray host is there (the platform's desktop probe); empty: take one to be there.
        std::function<bool()> trayHostPresent;
        // Whether the X server composites, for see-through corners (the desktop probe); empty: it does not.
        std::function<bool()> x11Composites = {};
        QUrl popoverRoot{QStringLiteral("qrc:/qt/qml/Kelvora/Popover/PopoverRoot.qml")};
    };

    // engine: the application's QML engine, asked for when the popover is preloaded or first built.
    MenuBarController(std::function<QQmlEngine &()> engine, Hooks hooks, Options options, QObject *parent = nullptr);
    ~MenuBarController() override;

    // Left click (and a StatusNotifierItem's Activate).
    void iconClicked();
    void togglePopover();
    void showPopover();
    void closePopover();
    [[nodiscard]] bool isPopoverShown() const;
    // Another `kelvora` start asked to be shown: the popover, or the window that stands in for it.
    void bringForward();

    void openSetupChecklist();
    void quitApp();
    // Some seconds after start: the QML engine, and the fonts warmed.
    void preload();

    // Once, after the setup launch sequence.
    void announceAtLaunch(bool checklistOpened);
    [[nodiscard]] static bool shouldAnnounceSignedOut(bool checklistOpened) { return !checklistOpened; }
    void announceIfSignedOut(int attempt);

    void setRecording(bool recording);
    [[nodiscard]] bool isRecording() const { return m_isRecording; }

    [[nodiscard]] QSystemTrayIcon *trayIcon() const { return m_trayIcon.get(); }
    [[nodiscard]] QMenu *menu() const { return m_menu.get(); }
    [[nodiscard]] QQuickWindow *popoverWindow() const { return m_window.get(); }
    [[nodiscard]] bool isTrayless() const { return m_trayless; }

    // Where the popover's top-left corner goes: against the anchor (the icon, or the pointer as a 1×1 rectangle),
    // on the side of the screen edge nearest to it, inside the screen's available area.
    [[nodiscard]] static QPoint popoverPosition(const QRect &anchor, const QSize &size, const QRect &screen,
                                                const QRect &available);
    // The tallest the popover may be there without covering the icon: from the icon's edge to the far side of the
    // available area (the whole available height beside a side panel). The popover's root learns it as
    // `availableHeight` and lets its activity list scroll in what is left.
    [[nodiscard]] static int popoverRoom(const QRect &anchor, const QRect &screen, const QRect &available);

Q_SIGNALS:
    void trayIconCreated();
    void fellBackToWindow();

private:
    enum class Side { below, above, right, left };
    [[nodiscard]] static Side popoverSide(const QRect &anchor, const QRect &screen, const QRect &available);
    void setRoom(int room);
    void fitTraylessWindow();
    void waitForTrayHost();
    void createTrayIcon();
    void fallBackToWindow();
    void ensureWindow();
    void fitWindowToRoot();
    void placeWindow();
    void onWindowVisibleChanged(bool visible);
    void onWindowActiveChanged();
    void updateIcon();
    [[nodiscard]] bool iconOnScreen() const;
    void applyWindowMode();

    std::function<QQmlEngine &()> m_engine;
    Hooks m_hooks;
    Options m_options;

    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickItem> m_root;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    QTimer *m_trayPoll = nullptr;
    QElapsedTimer m_trayWaited;

    bool m_trayless = false;
    bool m_isRecording = false;
    QColor m_markColour;              // of the icon the tray shows
    bool m_iconShowsRecording = false;
    bool m_shown = false;
    QRect m_anchor;
    int m_room = 0;   // the height the popover may take; 0 until it is placed
    QElapsedTimer m_openedAt;   // for the diagnostic "drawn N ms after the click"
    QElapsedTimer m_closedByFocusLoss;   // a click on the icon right after this is the second click
    X11::ActiveWindowQuery m_focusedBefore;   // the X11 window active before the popover opened
};
