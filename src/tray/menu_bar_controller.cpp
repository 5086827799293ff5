#include "menu_bar_controller.h"

#include "log.h"
#include "menu_bar_icon.h"
#include "popover_window.h"
#include "rounded_window.h"
#include "setup_checklist_model.h"
#include "tray_panel.h"
#include "x11.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cmath>


namespace {
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
constexpr int kTrayPollMs = 250;
constexpr int kAnnounceDelayMs = 500;
constexpr int kAnnounceAttempts = 5;
constexpr int kPanelLooksMs[] = {500, 1500, 4000};
// The popover's panel colour, opaque: what fills the window where nothing composites.
const QColor kPanelColour(1, 40, 60);
constexpr double kCornerRadius = 16;
// A click on the icon this soon after the popover lost the focus is what took the focus: the second click.
constexpr qint64 kSecondClickMs = 400;
constexpr int kGap = 4;   // between the icon and the popover
constexpr int kTitleBarAllowance = 40;   // the window without a tray, before its frame is known

} // namespace

MenuBarController::MenuBarController(std::function<QQmlEngine &()> engine, Hooks hooks, Options options,
                                     QObject *parent)
    : QObject(parent), m_engine(std::move(engine)), m_hooks(std::move(hooks)), m_options(std::move(options))
{
    if (!m_options.trayHostPresent)
        m_options.trayHostPresent = [] { return true; };

    m_menu = std::make_unique<QMenu>();
    connect(m_menu->addAction(QStringLiteral("Setup Checklist…")), &QAction::triggered, this,
            &MenuBarController::openSetupChecklist);
    connect(m_menu->addAction(QStringLiteral("Close Kelvora App")), &QAction::triggered, this,
            &MenuBarController::quitApp);
    // The focus the menu took goes back to an open popover, so a click elsewhere still closes it.
    connect(m_menu.get(), &QMenu::aboutToHide, this, [this] {
        if (isPopoverShown() && !m_trayless)
            m_window->requestActivate();
    });

    if (m_options.trayHostPresent())
        createTrayIcon();
    else
        waitForTrayHost();
}

MenuBarController::~MenuBarController()
{
    // A window destroyed while shown would report a close to hooks whose owners may be gone already.
    if (m_window)
        disconnect(m_window.get(), nullptr, this, nullptr);
}

// ---- Tray host

void MenuBarController::waitForTrayHost()
{
    qCInfo(lcTray, "[MenuBarController] Waiting for a system tray");
    m_trayWaited.start();
    m_trayPoll = new QTimer(this);
    m_trayPoll->setInterval(kTrayPollMs);
    connect(m_trayPoll, &QTimer::timeout, this, [this] {
        if (m_options.trayHostPresent()) {
            createTrayIcon();
        } else if (m_trayWaited.elapsed() >= m_options.trayWait.count()) {
            m_trayPoll->stop();
            if (!m_trayless)
                fallBackToWindow();
        }
    });
    m_trayPoll->start();
    // A StatusNotifierItem host that starts later (a panel restarted, an extension enabled) still gets the icon.
    m_watcher = std::make_unique<QDBusServiceWatcher>(kWatcherService, QDBusConnection::sessionBus(),
                                                      QDBusServiceWatcher::WatchForRegistration);
    connect(m_watcher.get(), &QDBusServiceWatcher::serviceRegistered, this, [this] {
        m_trayWaited.start();
        m_trayPoll->start();
    });
}

void MenuBarController::createTrayIcon()
{
    if (m_trayIcon)
        return;
    if (m_trayPoll) {
        m_trayPoll->deleteLater();
        m_trayPoll = nullptr;
    }
    m_watcher.reset();
    if (m_trayless) {
        qCInfo(lcTray, "[MenuBarController] A system tray appeared: Kelvora moves into it");
        m_trayless = false;
        if (m_window) {
            m_window->hide();
            applyWindowMode();
        }
    }
    m_trayIcon = std::make_unique<QSystemTrayIcon>();
    updateIcon();
    m_trayIcon->setContextMenu(m_menu.get());
    connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Two clicks in quick succession arrive as a double click: that is the second click all the same.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            iconClicked();
    });
    m_trayIcon->show();
    // The tray embeds the icon a moment later; then its panel can be seen, and the mark follows it.
    for (int ms : kPanelLooksMs)
        QTimer::singleShot(ms, this, &MenuBarController::updateIcon);
    Q_EMIT trayIconCreated();
}

void MenuBarController::fallBackToWindow()
{
    m_trayless = true;
    qCWarning(lcTray, "[MenuBarController] No system tray found (no StatusNotifierItem host, no XEmbed tray): Kelvora opens "
              "in a window instead. On GNOME, install and enable the AppIndicator extension; elsewhere, add a system "
              "tray to the panel.");
    if (m_hooks.notify)
        m_hooks.notify(QStringLiteral("Kelvora"),
                       QStringLiteral("Your desktop has no system tray, so Kelvora opens in a window. The setup "
                                      "checklist explains how to get the tray icon."));
    if (m_window) {
        m_window->hide();
        applyWindowMode();
    }
    showPopover();
    Q_EMIT fellBackToWindow();
}

void MenuBarController::updateIcon()
{
    if (!m_trayIcon)
        return;
    // A StatusNotifierItem host recolours a symbolic icon of the installed theme for its panel, keeping the
    // recording dot red; the drawn mark stays with it for hosts that show pixmaps.
    const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const bool statusNotifier = bus && bus->isServiceRegistered(kWatcherService).value();
    const QString symbolic = MenuBarIcon::symbolicName(m_isRecording);
    if (statusNotifier && QIcon::hasThemeIcon(symbolic)) {
        m_markColour = QColor();
        m_iconShowsRecording = m_isRecording;
        m_trayIcon->setIcon(QIcon::fromTheme(symbolic));
        m_trayIcon->setToolTip(MenuBarIcon::accessibleName(m_isRecording));
        return;
    }
    // An XEmbed tray may name the colour its icons should take, or its panel shows behind the icon; elsewhere the
    // desktop's window colour says whether it is a dark theme.
    QColor mark;
    if (const std::optional<QColor> foreground = TrayPanel::trayForeground())
        mark = *foreground;
    else if (const std::optional<QColor> panel = TrayPanel::measuredBackground(m_trayIcon->geometry()))
        mark = MenuBarIcon::markColor(*panel);
    else
        mark = MenuBarIcon::markColor(QGuiApplication::palette().color(QPalette::Window));
    if (mark == m_markColour && m_iconShowsRecording == m_isRecording && !m_trayIcon->icon().isNull())
        return;
    m_markColour = mark;
    m_iconShowsRecording = m_isRecording;
    m_trayIcon->setIcon(MenuBarIcon::icon(m_isRecording, mark));
    m_trayIcon->setToolTip(MenuBarIcon::accessibleName(m_isRecording));
}

void MenuBarController::setRecording(bool recording)
{
    m_isRecording = recording;
    updateIcon();
}

bool MenuBarController::iconOnScreen() const
{
    if (!m_trayIcon || !m_trayIcon->isVisible())
        return false;
    const QRect geometry = m_trayIcon->geometry();
    // A StatusNotifierItem has no geometry; its host shows it.
    if (geometry.isEmpty())
        return true;
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&](const QScreen *s) { return s->geometry().intersects(geometry); });
}

// ---- Clicks and menu

void MenuBarController::iconClicked()
{
    if (m_closedByFocusLoss.isValid() && m_closedByFocusLoss.elapsed() < kSecondClickMs) {
        qCDebug(lcTray, "the click that closed the popover");
        m_closedByFocusLoss.invalidate();
        return;
    }
    if (SetupChecklistModel::iconClickOpensChecklist(m_hooks.isSignedIn(), m_hooks.isAccessibilityTrusted())) {
        openSetupChecklist();
        return;
    }
    m_openedAt.start();
    togglePopover();
}

void MenuBarController::togglePopover()
{
    if (isPopoverShown())
        closePopover();
    else
        showPopover();
}

void MenuBarController::openSetupChecklist()
{
    closePopover();
    m_hooks.showChecklist();
}

void MenuBarController::quitApp()
{
    qCInfo(lcTray, "[MenuBarController] User requested app quit via right-click menu");
    m_hooks.quit();
}

void MenuBarController::bringForward()
{
    if (m_trayless || m_trayIcon)
        showPopover();
}

// ---- The popover

bool MenuBarController::isPopoverShown() const { return m_window && m_window->isVisible(); }

void MenuBarController::showPopover()
{
    if (!m_trayIcon && !m_trayless)
        return;
    if (!m_openedAt.isValid())
        m_openedAt.start();
    ensureWindow();
    if (!m_window) {
        m_openedAt.invalidate();
        return;
    }
    if (!m_trayless) {
        const QRect icon = m_trayIcon->geometry();
        m_anchor = icon.isEmpty() ? QRect(QCursor::pos(), QSize(1, 1)) : icon;
        placeWindow();
    } else {
        fitTraylessWindow();
    }
    if (isPopoverShown()) {
        m_openedAt.invalidate();
        m_hooks.syncWithServer();
    } else {
        // The sync an open starts waits for its first frame: its request, and an answer arriving early, would delay
        // it.
        disconnect(m_window.get(), &QQuickWindow::frameSwapped, this, nullptr);   // an open closed before it drew
        connect(
            m_window.get(), &QQuickWindow::frameSwapped, this,
            [this] {
                if (m_openedAt.isValid())
                    qCDebug(lcTray, "popover drawn %lld ms after the open",
                            static_cast<long long>(m_openedAt.elapsed()));
                m_openedAt.invalidate();
                m_hooks.syncWithServer();
            },
            Qt::SingleShotConnection);
        // Closing gives the focus back to the window that had it (on Wayland the compositor does so itself).
        m_focusedBefore = X11::ActiveWindowQuery::ask();
        m_window->show();
    }
    m_window->raise();
    m_window->requestActivate();
}

void MenuBarController::closePopover()
{
    if (isPopoverShown())
        m_window->hide();
}

namespace {
// The first text drawn opens the font files and renders its glyphs: the popover's weights and sizes, drawn once.
void warmFonts()
{
    QImage scratch(200, 24, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    for (const QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold}) {
        for (const int size : {12, 14, 16}) {
            QFont font = QGuiApplication::font();
            font.setWeight(weight);
            font.setPixelSize(size);
            painter.setFont(font);
            painter.drawText(0, 20, QStringLiteral("Kelvora 0123456789 hms: Tracked Pending"));
        }
    }
}
} // namespace

void MenuBarController::preload()
{
    // The QML engine and the fonts, before the first open; the popover itself is compiled and built on it (50 to
    // 120 ms, once). Compiled here as well it kept 8 MB more for the whole run, built here 12 MB.
    (void)m_engine();
    warmFonts();
}

void MenuBarController::ensureWindow()
{
    if (m_window)
        return;
    QQmlComponent component(&m_engine(), m_options.popoverRoot);
    // Creating from a component that failed to load crashes in this Qt: look first.
    std::unique_ptr<QObject> object(component.isReady() ? component.createWithInitialProperties(
                                                              {{QStringLiteral("viewModel"),
                                                                QVariant::fromValue(m_hooks.viewModel)}})
                                                        : nullptr);
    auto *root = qobject_cast<QQuickItem *>(object.get());
    if (!root) {
        qCWarning(lcTray, "[MenuBarController] The popover cannot be shown: %s",
                  qUtf8Printable(object ? QStringLiteral("its root is not an item") : component.errorString().trimmed()));
        return;
    }
    m_window = std::make_unique<PopoverWindow>();
    m_window->setTitle(QStringLiteral("Kelvora"));
    RoundedWindow::prepare(*m_window, kPanelColour, m_options.x11Composites);
    applyWindowMode();
    object.release()->setParent(m_window.get());
    root->setParentItem(m_window->contentItem());
    m_root = root;
    connect(root, &QQuickItem::implicitWidthChanged, this, &MenuBarController::fitWindowToRoot);
    connect(root, &QQuickItem::implicitHeightChanged, this, &MenuBarController::fitWindowToRoot);
    fitWindowToRoot();
    connect(m_window.get(), &QWindow::visibleChanged, this, &MenuBarController::onWindowVisibleChanged);
    connect(m_window.get(), &QWindow::activeChanged, this, &MenuBarController::onWindowActiveChanged);
}

void MenuBarController::applyWindowMode()
{
    // The popover: no frame, no taskbar entry, above other windows, its rounded corners see-through where the
    // desktop composites. On X11 the window manager is left out (it places nothing and would only delay the map by
    // a round trip through it, about half of a later open); Qt then gives it the focus directly. Without a tray:
    // an ordinary window, opaque, so that no corner shows through under its title bar.
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    m_window->setFlags(m_trayless ? Qt::Window
                       : x11      ? Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint
                                  : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    if (m_trayless)
        m_window->setColor(kPanelColour);
    else
        RoundedWindow::prepare(*m_window, kPanelColour, m_options.x11Composites);
    fitWindowToRoot();
}

void MenuBarController::fitWindowToRoot()
{
    if (!m_window || !m_root)
        return;
    // A root that cannot shrink to the room is cut at the bottom rather than pushed over the icon or off the screen.
    int height = std::max(1, int(std::ceil(m_root->implicitHeight())));
    if (m_room > 0)
        height = std::min(height, m_room);
    const QSize size(std::max(1, int(std::ceil(m_root->implicitWidth()))), height);
    m_root->setSize(size);
    m_window->setMinimumSize(size);
    m_window->setMaximumSize(size);
    m_window->resize(size);
    RoundedWindow::fitShape(*m_window, kCornerRadius);
    if (isPopoverShown() && !m_trayless)
        placeWindow();
}

void MenuBarController::setRoom(int room)
{
    if (room == m_room || !m_root)
        return;
    m_room = room;
    m_root->setProperty("availableHeight", room);
    fitWindowToRoot();
}

void MenuBarController::placeWindow()
{
    QScreen *screen = QGuiApplication::screenAt(m_anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    m_window->setScreen(screen);
    setRoom(popoverRoom(m_anchor, screen->geometry(), screen->availableGeometry()));
    m_window->setPosition(popoverPosition(m_anchor, m_window->size(), screen->geometry(), screen->availableGeometry()));
}

void MenuBarController::fitTraylessWindow()
{
    QScreen *screen = m_window->screen();
    if (!screen)
        return;
    // The window manager's frame is known once the window is mapped; until then a title bar's worth is kept free.
    const QMargins frame = m_window->frameMargins();
    const int frameHeight = frame.isNull() ? kTitleBarAllowance : frame.top() + frame.bottom();
    setRoom(screen->availableGeometry().height() - frameHeight);
}

MenuBarController::Side MenuBarController::popoverSide(const QRect &anchor, const QRect &screen, const QRect &available)
{
    const QPoint c = anchor.center();
    // A panel that reserves its space tells where it is: the anchor lies outside the available area on its side.
    if (anchor.bottom() < available.top())
        return Side::below;
    if (anchor.top() > available.bottom())
        return Side::above;
    if (anchor.right() < available.left())
        return Side::right;
    if (anchor.left() > available.right())
        return Side::left;
    // Otherwise the nearest screen edge. Panels run along the top or bottom far more often, and an icon in a
    // corner is as near to the side edge as to the panel's: a side panel wins only when clearly nearer.
    const int vertical = std::min(c.y() - screen.top(), screen.bottom() - c.y());
    const int horizontal = std::min(c.x() - screen.left(), screen.right() - c.x());
    if (horizontal * 2 < vertical)
        return c.x() - screen.left() <= screen.right() - c.x() ? Side::right : Side::left;
    return c.y() - screen.top() <= screen.bottom() - c.y() ? Side::below : Side::above;
}

int MenuBarController::popoverRoom(const QRect &anchor, const QRect &screen, const QRect &available)
{
    int room = available.height();
    switch (popoverSide(anchor, screen, available)) {
    case Side::below:
        room = available.bottom() - anchor.bottom() - kGap;
        break;
    case Side::above:
        room = anchor.top() - kGap - available.top();
        break;
    case Side::right:
    case Side::left:
        break;
    }
    return std::clamp(room, 1, available.height());
}

QPoint MenuBarController::popoverPosition(const QRect &anchor, const QSize &size, const QRect &screen,
                                          const QRect &available)
{
    const QPoint c = anchor.center();
    QPoint p;
    switch (popoverSide(anchor, screen, available)) {
    case Side::below:
        p = {c.x() - size.width() / 2, anchor.bottom() + 1 + kGap};
        break;
    case Side::above:
        p = {c.x() - size.width() / 2, anchor.top() - kGap - size.height()};
        break;
    case Side::right:
        p = {anchor.right() + 1 + kGap, c.y() - size.height() / 2};
        break;
    case Side::left:
        p = {anchor.left() - kGap - size.width(), c.y() - size.height() / 2};
        break;
    }
    // Inside the available area; a popover larger than it keeps its top-left corner visible.
    p.setX(std::max(available.left(), std::min(p.x(), available.right() + 1 - size.width())));
    p.setY(std::max(available.top(), std::min(p.y(), available.bottom() + 1 - size.height())));
    return p;
}

void MenuBarController::onWindowVisibleChanged(bool visible)
{
    if (visible == m_shown)
        return;
    m_shown = visible;
    if (visible) {
        m_hooks.popoverDidShow();
        return;
    }
    // Only a popover that still had the focus gives it back: one closed by a click elsewhere has lost it already.
    const uint32_t focusedBefore = m_focusedBefore.take();
    if (m_window->isActive() && focusedBefore && focusedBefore != m_window->winId())
        X11::activate(focusedBefore, uint32_t(m_window->winId()));
    m_hooks.popoverDidClose();
}

void MenuBarController::onWindowActiveChanged()
{
    // The tray's menu takes the focus while it is open, and leaves the popover as it was.
    if (m_trayless || !m_window->isVisible() || m_window->isActive() || m_menu->isVisible())
        return;
    // Was it the icon that took the focus? Where the tray tells the icon's place, the pointer says; elsewhere only
    // the timing does.
    const QRect icon = m_trayIcon ? m_trayIcon->geometry() : QRect();
    if (icon.isEmpty() || icon.contains(QCursor::pos()))
        m_closedByFocusLoss.start();
    else
        m_closedByFocusLoss.invalidate();
    m_window->hide();
}

// ---- The first-launch announcement

void MenuBarController::announceAtLaunch(bool checklistOpened)
{
    if (shouldAnnounceSignedOut(checklistOpened))
        announceIfSignedOut(1);
    else
        qCInfo(lcTray, "[MenuBarController] Setup checklist opened at launch - signed-out popover skipped");
}

void MenuBarController::announceIfSignedOut(int attempt)
{
    if (m_hooks.isSignedIn())
        return;
    QTimer::singleShot(kAnnounceDelayMs, this, [this, attempt] {
        if (isPopoverShown() || m_hooks.isSignedIn())
            return;
        if (iconOnScreen()) {
            showPopover();
            return;
        }
        if (attempt >= kAnnounceAttempts) {
            qCInfo(lcTray, "[MenuBarController] Status item not on screen - first-launch popover skipped");
            return;
        }
        announceIfSignedOut(attempt + 1);
    });
}
