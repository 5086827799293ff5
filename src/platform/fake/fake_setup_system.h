/*
 * Plays the setup system in tests. Public fields hold the answers it gives, and counters and lists
 * record each call. The notification state and permission answers are delivered through a
 * zero-delay timer on this object, so callbacks run on a later turn of the event loop. The
 * frontmost-app handler is only stored; a test invokes it directly to simulate a switch.
 */
#pragma once
// A SetupSystem for tests: every answer is set by the test, every request is recorded, and the asynchronous
// answers arrive on the next turn of the event loop as the real ones do.
#include "setup_system.h"

#include <QList>
#include <QTimer>

class FakeSetupSystem final : public SetupSystem
{
    Q_OBJECT
public:
    using SetupSystem::SetupSystem;

    bool trusted = true;
    QString reason;
    SetupNotificationState notifications = SetupNotificationState::notAsked;
    SetupNotificationState notificationsAfterRequest = SetupNotificationState::allowed;
    bool notificationsUsable = true;
    SetupLoginItemState loginItem = SetupLoginItemState::off;
    std::optional<QString> registerError;
    QString executable = QStringLiteral("/usr/bin/kelvora");
    QString home = QStringLiteral("/home/ada");

    QList<bool> trustQueries;   // the prompt argument of each
    int registrations = 0;
    int unregistrations = 0;
    int permissionRequests = 0;
    int stateQueries = 0;
    QList<SettingsPane> opened;
    std::function<void(std::optional<QString>)> frontmostHandler;

    bool isAccessibilityTrusted(bool prompt) override
    {
        trustQueries.append(prompt);
        return trusted;
    }
    // A reason is returned only while untrusted.
    QString accessibilityReason() const override { return trusted ? QString() : reason; }
    void notificationState(std::function<void(SetupNotificationState)> done) override
    {
        ++stateQueries;
        QTimer::singleShot(0, this, [this, done] { done(notifications); });
    }
    void requestNotificationPermission(std::function<void(bool)> done) override
    {
        ++permissionRequests;
        // The state changes only when the deferred callback runs, so a query made right after the
        // request still sees the old state.
        QTimer::singleShot(0, this, [this, done] {
            notifications = notificationsAfterRequest;
            done(notifications == SetupNotificationState::allowed);
        });
    }
    bool canUseNotifications() const override { return notificationsUsable; }
    SetupLoginItemState loginItemState() const override { return loginItem; }
    std::optional<QString> registerLoginItem() override
    {
        ++registrations;
        // When an error is set, it is returned and the item stays as it was.
        if (!registerError)
            loginItem = SetupLoginItemState::on;
        return registerError;
    }
    std::optional<QString> unregisterLoginItem() override
    {
        ++unregistrations;
        // Unregistering never fails and always leaves the item off.
        loginItem = SetupLoginItemState::off;
        return std::nullopt;
    }
    bool openSettings(SettingsPane pane) override
    {
        opened.append(pane);
        return true;
    }
    void startObservingFrontmostApp(std::function<void(std::optional<QString>)> handler) override
    {
        frontmostHandler = std::move(handler);
    }
    void stopObservingFrontmostApp() override { frontmostHandler = nullptr; }
    QString executablePath() const override { return executable; }
    QString homeDirectory() const override { return home; }
};
