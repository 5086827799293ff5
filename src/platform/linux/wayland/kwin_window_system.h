#pragma once
// The window system on KDE Plasma (KWin on Wayland), which tells no client about other windows: Kelvora loads a
// small KWin script over D-Bus (org.kde.KWin /Scripting) that calls back into Kelvora's own D-Bus object on each
// activation and each caption change of the active window, with the window's desktop-file name, class, caption
// and process id. When KWin leaves the bus and comes back (a crash, `kwin_wayland --replace`), the script is
// loaded again as soon as KWin's scripting answers; it is unloaded when Kelvora quits. While the screen is locked
// (org.freedesktop.ScreenSaver says so) the lock screen is in front, whatever the script last said.
#include "reported_focus.h"
#include "window_system.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QTimer>

class KWinWindowSystem final : public WindowSystem
{
    Q_OBJECT
public:
    // script: the script's text, with @KELVORA_BUS_NAME@ where our bus name goes.
    KWinWindowSystem(QDBusConnection bus, QString script, DesktopEntryIndex index = DesktopEntryIndex(),
                     QObject *parent = nullptr);
    ~KWinWindowSystem() override;

    // The script as shipped with Kelvora.
    [[nodiscard]] static QString bundledScript();

    [[nodiscard]] bool isTrusted(bool prompt) override;
    [[nodiscard]] QString untrustedReason() const override { return m_reason; }
    [[nodiscard]] std::optional<FrontmostApplication> frontmostApplication() override;
    [[nodiscard]] std::optional<QString> focusedWindowTitle(qint64 processIdentifier) override;
    [[nodiscard]] QString backendName() const override { return QStringLiteral("kwin-script"); }
    // Titles and windows in front arrive as events.
    [[nodiscard]] bool reportsWindowChanges() const override { return true; }

    // What the script calls (through the D-Bus adaptor); pid as text, since script numbers travel as doubles.
    void windowChanged(const QString &desktopFileName, const QString &resourceClass, const QString &caption,
                       const QString &pid);

private Q_SLOTS:
    void screenSaverActive(bool active);

private:
    // Tries until KWin's scripting answers or the deadline passes (KWin owns its name before /Scripting exists).
    void loadScriptSoon(QDeadlineTimer deadline);
    [[nodiscard]] bool loadScript();
    void kwinGone();
    void publish();

    QDBusConnection m_bus;
    QString m_script;
    ReportedFocus m_focus;
    QDBusServiceWatcher m_watcher;
    QString m_scriptPath;
    bool m_loaded = false;
    bool m_locked = false;
    std::optional<ReportedFocus::Window> m_window;   // what the script last reported
    QTimer m_retry;
    QDeadlineTimer m_retryDeadline;
    QString m_reason;
};
