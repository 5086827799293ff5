#pragma once
// The first-run setup checklist's state (sign-in, reading windows, notifications, open at login), its actions,
// the one-second refresh while the checklist is shown, and the launch-time decisions: whether a new install turns
// open-at-login on by itself, and whether the checklist opens at launch.
#include "setup_account.h"
#include "setup_install_trace.h"
#include "setup_system.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <QSettings>
#include <optional>

class RepeatingTimer;

enum class SetupAccessibilityState { granted, notGranted, staleSuspected };
enum class SetupLoginDefault { owed, settled, notApplicable };

class SetupChecklistModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the setup checklist's model")
    // For the checklist view: the states as their case names ("granted", "notAsked", "requiresApproval", …).
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY stateChanged)
    // Why the keyring keeps the sign-in from Kelvora, with what to do ("" while it works).
    Q_PROPERTY(QString keyringNotice READ keyringNotice NOTIFY stateChanged)
    // The sign-in page to open by hand when the browser did not open it ("" otherwise).
    Q_PROPERTY(QString signInAddress READ signInAddress NOTIFY stateChanged)
    Q_PROPERTY(QString accessibility READ accessibilityName NOTIFY stateChanged)
    Q_PROPERTY(QString accessibilityReason READ accessibilityReason NOTIFY stateChanged)
    Q_PROPERTY(QString notifications READ notificationsName NOTIFY stateChanged)
    Q_PROPERTY(QString loginItem READ loginItemName NOTIFY stateChanged)
    Q_PROPERTY(QString loginItemError READ loginItemErrorText NOTIFY stateChanged)
    Q_PROPERTY(bool isPolling READ isPolling NOTIFY stateChanged)
    Q_PROPERTY(bool isDoneAvailable READ isDoneAvailable NOTIFY stateChanged)
    Q_PROPERTY(bool isOpenAtLoginOn READ isOpenAtLoginOn NOTIFY stateChanged)
    // How to get the tray icon while the desktop shows no tray ("" while it does).
    Q_PROPERTY(QString trayHint READ trayHint NOTIFY stateChanged)

public:
    static constexpr auto kFirstRunSeenKey = "setup.firstRunSeen";
    static constexpr auto kOpenAtLoginDefaultKey = "setup.openAtLoginDefault";
    static constexpr auto kNotificationsAfterLogHandledKey = "setup.notificationsAfterLogHandled";

    SetupChecklistModel(SetupSystem &system, SetupAccount &account, QSettings &defaults,
                        const SetupInstallTrace &installTrace, QObject *parent = nullptr);
    ~SetupChecklistModel() override;

    [[nodiscard]] bool isSignedIn() const { return m_isSignedIn; }
    [[nodiscard]] QString keyringNotice() const { return m_keyringNotice; }
    [[nodiscard]] QString signInAddress() const { return m_signInAddress; }
    [[nodiscard]] SetupAccessibilityState accessibility() const { return m_accessibility; }
    [[nodiscard]] QString accessibilityReason() const { return m_accessibilityReason; }
    [[nodiscard]] SetupNotificationState notifications() const { return m_notifications; }
    [[nodiscard]] SetupLoginItemState loginItem() const { return m_loginItem; }
    [[nodiscard]] std::optional<QString> loginItemError() const { return m_loginItemError; }
    [[nodiscard]] bool isPolling() const { return m_pollTimer != nullptr; }
    [[nodiscard]] bool isDoneAvailable() const { return isDoneAvailable(m_isSignedIn, m_accessibility); }
    [[nodiscard]] bool isOpenAtLoginOn() const { return m_loginItem == SetupLoginItemState::on; }
    [[nodiscard]] QString trayHint() const { return m_trayMissing ? kTrayMissingMessage : QString(); }
    // The tray icon could not be shown: Kelvora runs in a window.
    void setTrayMissing(bool missing);

    // The checklist window: shown / closed.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void refresh();
    // Once per launch: applies the new-install open-at-login default; true when the checklist should open now.
    bool handleLaunch();

    // The checklist's buttons.
    Q_INVOKABLE void signIn() { m_account.startSignIn(); }
    Q_INVOKABLE void performAccessibilityAction();
    Q_INVOKABLE void performNotificationAction();
    Q_INVOKABLE void performLoginItemAction();
    Q_INVOKABLE void setOpenAtLogin(bool on);

    // After each successful Log: asks once for notifications when they were never set up.
    void noteLogSucceeded();
    // Kelvora came to the front again (application activated, checklist window focused).
    Q_INVOKABLE void noteReturnedToApp();
    void noteSystemSettingsActivated();

    // Rules.
    enum class AccessibilityAction { systemPrompt, openSettings };
    enum class NotificationAction { requestPermission, openSettings, none };
    enum class LoginItemAction { openSettings, toggle };
    enum class AfterLogStep { nothing, ask, markHandled };

    [[nodiscard]] static SetupAccessibilityState accessibilityState(bool trusted, std::optional<qint64> pressedAtMs,
                                                                    std::optional<qint64> returnedAtMs, qint64 nowMs);
    [[nodiscard]] static bool isDoneAvailable(bool signedIn, SetupAccessibilityState accessibility);
    [[nodiscard]] static bool shouldOpenAtLaunch(bool signedIn, bool accessibilityTrusted);
    [[nodiscard]] static bool iconClickOpensChecklist(bool signedIn, bool accessibilityTrusted);
    [[nodiscard]] static SetupLoginDefault loginDefaultAtLaunch(bool firstRunSeen, bool signedIn, bool earlierRunTrace,
                                                                std::optional<SetupLoginDefault> stored);
    [[nodiscard]] static bool shouldApplyLoginDefault(SetupLoginDefault value, const QString &executablePath,
                                                      const QString &home);
    [[nodiscard]] static bool isInstalledLocation(const QString &executablePath, const QString &home);
    [[nodiscard]] static bool isSystemSettings(const std::optional<QString> &appId);
    [[nodiscard]] static AccessibilityAction accessibilityAction(bool promptedThisLaunch);
    [[nodiscard]] static NotificationAction notificationAction(SetupNotificationState state);
    [[nodiscard]] static LoginItemAction loginItemAction(SetupLoginItemState state);
    [[nodiscard]] static AfterLogStep afterLogNotificationStep(SetupNotificationState state, bool alreadyHandled);
    [[nodiscard]] static QString describeLoginItemError(const QString &error, bool turningOn);
    [[nodiscard]] static QString text(SetupLoginDefault value);
    [[nodiscard]] static std::optional<SetupLoginDefault> loginDefaultFromText(const QString &text);

    static inline const QString kNotInstalledMessage =
        QStringLiteral("Install Kelvora first (for example into ~/.local or /usr), then turn this on.");
    static inline const QString kTrayMissingMessage = QStringLiteral(
        "Your desktop shows no system tray, so Kelvora opens in a window. On GNOME, install and enable the "
        "AppIndicator extension (package gnome-shell-extension-appindicator), then log out and in again. On other "
        "desktops, add a system tray (notification area) to your panel. Kelvora's icon appears there by itself.");

Q_SIGNALS:
    void stateChanged();

private:
    [[nodiscard]] QString accessibilityName() const;
    [[nodiscard]] QString notificationsName() const;
    [[nodiscard]] QString loginItemName() const;
    [[nodiscard]] QString loginItemErrorText() const { return m_loginItemError.value_or(QString()); }
    void setNotifications(SetupNotificationState state);
    void setLoginItemError(std::optional<QString> error);
    void requestNotificationPermission();
    void finishAfterLogCheck(SetupNotificationState state);
    [[nodiscard]] bool installedHere() const;

    SetupSystem &m_system;
    SetupAccount &m_account;
    QSettings &m_defaults;
    const SetupInstallTrace &m_installTrace;

    bool m_isSignedIn = false;
    QString m_keyringNotice;
    QString m_signInAddress;
    SetupAccessibilityState m_accessibility = SetupAccessibilityState::notGranted;
    QString m_accessibilityReason;
    SetupNotificationState m_notifications = SetupNotificationState::notAsked;
    SetupLoginItemState m_loginItem = SetupLoginItemState::off;
    std::optional<QString> m_loginItemError;
    RepeatingTimer *m_pollTimer = nullptr;
    bool m_trayMissing = false;

    bool m_promptedThisLaunch = false;
    bool m_afterLogCheckInFlight = false;
    std::optional<qint64> m_accessibilityPressedAt;
    std::optional<qint64> m_returnedToAppAt;
    std::optional<qint64> m_systemSettingsActivatedAt;
};
