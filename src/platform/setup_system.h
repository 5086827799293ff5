#pragma once
// What the first-run setup checklist needs from the desktop: the window backend's trust, whether notifications can
// reach the person, the open-at-login entry, the desktop's settings applications and where Kelvora runs from.
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

enum class SetupNotificationState { allowed, refused, notAsked };
enum class SetupLoginItemState { on, off, requiresApproval };

class SetupSystem : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    enum class SettingsPane { Accessibility, Notifications, LoginItems };

    [[nodiscard]] virtual bool isAccessibilityTrusted(bool prompt) = 0;
    // Why Kelvora cannot read windows, in words a person can act on ("" when it can).
    [[nodiscard]] virtual QString accessibilityReason() const = 0;

    // Both answer later, on the calling thread's event loop.
    virtual void notificationState(std::function<void(SetupNotificationState)> done) = 0;
    virtual void requestNotificationPermission(std::function<void(bool granted)> done) = 0;
    [[nodiscard]] virtual bool canUseNotifications() const = 0;

    [[nodiscard]] virtual SetupLoginItemState loginItemState() const = 0;
    // nullopt on success, else the reason in words.
    [[nodiscard]] virtual std::optional<QString> registerLoginItem() = 0;
    [[nodiscard]] virtual std::optional<QString> unregisterLoginItem() = 0;

    // false when this desktop has no such place to open.
    virtual bool openSettings(SettingsPane pane) = 0;

    // Calls back with the desktop-file id (or window class) of each newly activated application.
    virtual void startObservingFrontmostApp(std::function<void(std::optional<QString> appId)> handler) = 0;
    virtual void stopObservingFrontmostApp() = 0;

    [[nodiscard]] virtual QString executablePath() const = 0;
    [[nodiscard]] virtual QString homeDirectory() const = 0;
};
