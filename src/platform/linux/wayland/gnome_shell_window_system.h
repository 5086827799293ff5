#pragma once
// The window system on GNOME (Mutter on Wayland), which tells no client about other windows: Kelvora's own GNOME
// Shell extension (packaging/gnome-shell) publishes the focused window's application id, title and process id
// inside GNOME Shell, under the name org.gnome.Shell, with a signal after each change. Without the extension
// windows cannot be read, and the reason says how to turn it on.
#include "reported_focus.h"
#include "window_system.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

class GnomeShellWindowSystem final : public WindowSystem
{
    Q_OBJECT
public:
    static constexpr const char *kExtensionUuid = "kelvora-focus@kelvora.com";

    explicit GnomeShellWindowSystem(QDBusConnection bus, DesktopEntryIndex index = DesktopEntryIndex(),
                                    QObject *parent = nullptr);

    // Asks the extension again when it was not there (it may have been turned on since).
    [[nodiscard]] bool isTrusted(bool prompt) override;
    [[nodiscard]] QString untrustedReason() const override { return m_reason; }
    [[nodiscard]] std::optional<FrontmostApplication> frontmostApplication() override;
    [[nodiscard]] std::optional<QString> focusedWindowTitle(qint64 processIdentifier) override;
    [[nodiscard]] QString backendName() const override { return QStringLiteral("gnome-shell-extension"); }
    // Titles and windows in front arrive as events.
    [[nodiscard]] bool reportsWindowChanges() const override { return true; }

private Q_SLOTS:
    void changed(const QString &appId, const QString &title, uint pid);

private:
    void ask();
    // Why the extension did not answer, from the Shell's version and what it says about the extension.
    [[nodiscard]] QString extensionReason() const;

    QDBusConnection m_bus;
    ReportedFocus m_focus;
    QDBusServiceWatcher m_watcher;
    bool m_trusted = false;
    QString m_reason;
};
