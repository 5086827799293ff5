/*
 * Each call to reset() builds a SetupChecklistModel over a fake system, a fake account, its own
 * settings file and an install trace read through those settings, and publishes it to QML as
 * `model`. reset must run before the other invokables, since until then every pointer is null. set
 * writes only the keys it is given into the fakes and then refreshes the model once. The counters
 * read back what the model asked the fakes to do. The shared Clock is put at kStart on reset and
 * moved forward only by makeAccessibilityStale.
 */
#pragma once
// A setup checklist model over a fake system, set from QML (`fixture`) by the view's tests and by the screenshots.
#include "clock.h"
#include "fake_setup_account.h"
#include "fake_setup_system.h"
#include "setup_checklist_model.h"

#include <QSettings>
#include <QTemporaryDir>
#include <memory>

class ChecklistFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SetupChecklistModel *model READ model NOTIFY modelChanged)

public:
    // Milliseconds since the epoch, as Clock::setNowMs takes.
    static constexpr qint64 kStart = 1'760'000'000'000;   // the fixed clock's start

    SetupChecklistModel *model() const { return m_model.get(); }

    // A fresh model over a fresh system: signed out, windows not readable, notifications never asked, not
    // starting at login.
    Q_INVOKABLE void reset()
    {
        // The old model holds references to the system, account, settings and trace replaced
        // below, so it is destroyed first to keep it from pointing at freed objects.
        m_model.reset();
        Clock::setNowMs(kStart);
        // Each reset uses a new file (defaults-1.ini, defaults-2.ini, …), so no setting from an
        // earlier reset carries over; all of them sit in the temporary directory.
        m_defaults = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("defaults-%1.ini").arg(++m_files)),
                                                 QSettings::IniFormat);
        // The trace works through the settings just made, so it is built after them.
        m_trace = std::make_unique<SetupInstallTrace>(*m_defaults);
        m_system = std::make_unique<FakeSetupSystem>();
        m_system->trusted = false;
        m_account = std::make_unique<FakeSetupAccount>();
        m_model = std::make_unique<SetupChecklistModel>(*m_system, *m_account, *m_defaults, *m_trace);
        // QML bindings on `model` pick up the new object only through this signal.
        Q_EMIT modelChanged();
    }

    // Sets what the system says (keys: signedIn, keyringNotice, signInAddress, trusted,
    // notifications, loginItem, registerError) and refreshes.
    Q_INVOKABLE void set(const QVariantMap &state)
    {
        // A key not in the map leaves that value as it was.
        if (state.contains(QStringLiteral("signedIn")))
            m_account->signedIn = state.value(QStringLiteral("signedIn")).toBool();
        if (state.contains(QStringLiteral("keyringNotice")))
            m_account->keyring = state.value(QStringLiteral("keyringNotice")).toString();
        if (state.contains(QStringLiteral("signInAddress")))
            m_account->address = state.value(QStringLiteral("signInAddress")).toString();
        if (state.contains(QStringLiteral("trusted")))
            m_system->trusted = state.value(QStringLiteral("trusted")).toBool();
        if (state.contains(QStringLiteral("notifications")))
            m_system->notifications = notificationState(state.value(QStringLiteral("notifications")).toString());
        if (state.contains(QStringLiteral("loginItem")))
            m_system->loginItem = loginItemState(state.value(QStringLiteral("loginItem")).toString());
        if (state.contains(QStringLiteral("registerError")))
            m_system->registerError = state.value(QStringLiteral("registerError")).toString();
        // One refresh after all fields are written, so the model never sees a half-applied state.
        m_model->refresh();
    }

    // The person pressed "Allow", visited the settings, came back, and three seconds later windows are still not
    // readable.
    Q_INVOKABLE void makeAccessibilityStale()
    {
        m_system->trusted = false;
        // The calls run in the order a person would go: the action, the settings becoming active,
        // the return to the app, then 3000 ms later a refresh.
        m_model->performAccessibilityAction();
        m_model->noteSystemSettingsActivated();
        m_model->noteReturnedToApp();
        Clock::setNowMs(Clock::nowMs() + 3000);
        m_model->refresh();
    }

    Q_INVOKABLE QStringList openedPanes() const
    {
        QStringList names;
        // Any pane other than accessibility or notifications is reported as "loginItems".
        for (SetupSystem::SettingsPane pane : m_system->opened)
            names << (pane == SetupSystem::SettingsPane::Accessibility   ? QStringLiteral("accessibility")
                      : pane == SetupSystem::SettingsPane::Notifications ? QStringLiteral("notifications")
                                                                         : QStringLiteral("loginItems"));
        return names;
    }
    Q_INVOKABLE int signIns() const { return m_account->signIns; }
    Q_INVOKABLE int permissionRequests() const { return m_system->permissionRequests; }
    // Counts only the trust queries that asked for the prompt, the true entries.
    Q_INVOKABLE int trustPrompts() const { return int(m_system->trustQueries.count(true)); }
    // Turning it on and turning it off both count as one change.
    Q_INVOKABLE int loginItemChanges() const { return m_system->registrations + m_system->unregistrations; }

Q_SIGNALS:
    void modelChanged();

private:
    static SetupNotificationState notificationState(const QString &name)
    {
        return name == QLatin1String("allowed")   ? SetupNotificationState::allowed
               : name == QLatin1String("refused") ? SetupNotificationState::refused
                                                  : SetupNotificationState::notAsked;
    }
    static SetupLoginItemState loginItemState(const QString &name)
    {
        return name == QLatin1String("on")                 ? SetupLoginItemState::on
               : name == QLatin1String("requiresApproval") ? SetupLoginItemState::requiresApproval
                                                           : SetupLoginItemState::off;
    }

    // Declared first so it is destroyed last, after the settings files in it; members are
    // destroyed in reverse order, so the model goes before everything it refers to.
    QTemporaryDir m_dir;
    int m_files = 0;
    std::unique_ptr<QSettings> m_defaults;
    std::unique_ptr<SetupInstallTrace> m_trace;
    std::unique_ptr<FakeSetupSystem> m_system;
    std::unique_ptr<FakeSetupAccount> m_account;
    std::unique_ptr<SetupChecklistModel> m_model;
};
