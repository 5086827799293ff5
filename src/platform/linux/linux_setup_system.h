#pragma once
// The setup checklist's system access on a Linux desktop: trust is the window backend's, open at login is an XDG
// autostart entry (inside Flatpak, the Background portal's grant), notifications are "allowed" when a notification server is on the session bus and the desktop's
// per-application switch (where one exists) is on, and settings open in the desktop's own settings application.
#include "notifier.h"
#include "setup_system.h"
#include "window_system.h"

#include <QDBusConnection>
#include <QStringList>
#include <QVariantMap>

class LinuxSetupSystem final : public SetupSystem
{
    Q_OBJECT
public:
    struct Options
    {
        QString autostartDir;          // $XDG_CONFIG_HOME/autostart
        QString currentDesktop;        // XDG_CURRENT_DESKTOP
        QString executablePath;        // what the autostart entry starts
        bool disabledUnderTests = false;
        bool insideFlatpak = false;
        QString portalStateFile;       // inside Flatpak: the Background portal's last answer ("on", "denied")

        [[nodiscard]] static Options forThisProcess(const QString &currentDesktop);
    };

    LinuxSetupSystem(WindowSystem &windows, Notifier &notifier, QDBusConnection bus, Options options,
                     QObject *parent = nullptr);

    bool isAccessibilityTrusted(bool prompt) override;
    QString accessibilityReason() const override;
    void notificationState(std::function<void(SetupNotificationState)> done) override;
    void requestNotificationPermission(std::function<void(bool granted)> done) override;
    bool canUseNotifications() const override { return !m_options.disabledUnderTests; }
    SetupLoginItemState loginItemState() const override;
    std::optional<QString> registerLoginItem() override;
    std::optional<QString> unregisterLoginItem() override;
    bool openSettings(SettingsPane pane) override;
    void startObservingFrontmostApp(std::function<void(std::optional<QString>)> handler) override;
    void stopObservingFrontmostApp() override;
    QString executablePath() const override { return m_options.executablePath; }
    QString homeDirectory() const override;

    [[nodiscard]] QString autostartFile() const;

    static constexpr auto kDesktopId = "com.kelvora.Kelvora";
    static inline const QString kDisabledUnderTests = QStringLiteral("Not available while tests run");

    // The autostart entry for an executable (quoted as the desktop-entry format asks).
    [[nodiscard]] static QByteArray autostartEntry(const QString &executable);
    // on when the entry exists and is neither Hidden nor switched off for GNOME.
    [[nodiscard]] static SetupLoginItemState autostartState(const std::optional<QByteArray> &entry);
    // notAsked without a server; refused when the desktop's switch for Kelvora is off; allowed otherwise.
    [[nodiscard]] static SetupNotificationState notificationStateFrom(bool serverPresent,
                                                                      std::optional<bool> desktopSwitch);
    // The command that opens a settings pane on this desktop; empty when there is none.
    [[nodiscard]] static QStringList settingsCommand(SettingsPane pane, const QString &currentDesktop);

private Q_SLOTS:
    void portalResponse(uint response, const QVariantMap &results);

private:
    // Inside the sandbox, starting at login is the Background portal's to grant: ask it, and remember its answer.
    void requestBackground(bool autostart);
    void writePortalState(const QByteArray &state) const;
    void serverPresent(std::function<void(bool)> done);
    void desktopSwitch(std::function<void(std::optional<bool>)> done);
    template <typename F> void later(F f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); }

    WindowSystem &m_windows;
    Notifier &m_notifier;
    QDBusConnection m_bus;
    Options m_options;
    QMetaObject::Connection m_frontmost;
    QString m_pendingRequest;   // the portal request awaiting its Response
};
