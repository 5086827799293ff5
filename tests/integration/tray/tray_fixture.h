#pragma once
// A tray controller over counting hooks and a small stand-in for the popover's root, for the tray tests that run
// against the desktop of scripts/desktop-session.sh.
#include "menu_bar_controller.h"
#include "platform_services.h"

#include <QProcess>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <memory>

namespace TrayTest {
// Whether the session offers a tray host, asked as Kelvora asks (the platform's desktop probe).
inline bool hostPresent() { return createDesktopProbe(detectDesktopSession())->trayHosts().any(); }
} // namespace TrayTest

struct TrayFixture
{
    int didShow = 0;
    int didClose = 0;
    int syncs = 0;
    int checklists = 0;
    int quits = 0;
    QStringList notifications;
    bool signedIn = false;
    bool trusted = true;
    QObject viewModel;
    QQmlEngine engine;
    std::unique_ptr<MenuBarController> controller;

    void create(MenuBarController::Options options = {})
    {
        options.popoverRoot = QUrl::fromLocalFile(QFINDTESTDATA("fixtures/PopoverFixture.qml"));
        if (!options.trayHostPresent)
            options.trayHostPresent = &TrayTest::hostPresent;
        MenuBarController::Hooks hooks;
        hooks.viewModel = &viewModel;
        hooks.popoverDidShow = [this] { ++didShow; };
        hooks.popoverDidClose = [this] { ++didClose; };
        hooks.syncWithServer = [this] { ++syncs; };
        hooks.isSignedIn = [this] { return signedIn; };
        hooks.isAccessibilityTrusted = [this] { return trusted; };
        hooks.showChecklist = [this] { ++checklists; };
        hooks.quit = [this] { ++quits; };
        hooks.notify = [this](const QString &title, const QString &body) { notifications << title + QStringLiteral(": ") + body; };
        controller = std::make_unique<MenuBarController>([this]() -> QQmlEngine & { return engine; }, std::move(hooks),
                                                         std::move(options));
    }

    [[nodiscard]] bool popoverShown() const
    {
        const QQuickWindow *w = controller->popoverWindow();
        return w && w->isVisible() && w->isExposed();
    }
};

namespace TrayTest {
// Runs a program to its end while the event loop keeps going (the tray answers on it). True on exit code 0.
inline bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, args);
    if (!p.waitForStarted())
        return false;
    QDeadlineTimer deadline(10000);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    return p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool click(QPoint at, int button = 1)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                           QString::number(at.y()), QStringLiteral("click"),
                                           QString::number(button)});
}
} // namespace TrayTest
