#pragma once
// The running Kelvora's answers to the control channel, over the services the composition root built.
// Sign-in, sign-out and URL handling wait for the authentication manager and the sign-in callback handler; until
// they are plugged in here, those requests say so (and a kelvora:// address is only acknowledged).
#include "control/control_handler.h"

class AuthState;
class IdleSource;
class LogsService;
class ProcessTracker;
class SegmentStore;
class WindowSystem;
struct Account;

class AppControl final : public ControlHandler
{
public:
    struct Services
    {
        Account &account;
        SegmentStore &store;
        ProcessTracker &tracker;
        WindowSystem &windows;
        IdleSource &idle;
        LogsService &logs;
    };
    explicit AppControl(Services services) : m_s(services) {}

    ControlAnswer show() override;
    ControlAnswer status() override;
    ControlAnswer openUrl(const QString &url) override;
    ControlAnswer start() override;
    ControlAnswer stop() override;
    ControlAnswer signIn() override;
    ControlAnswer signOut() override;
    QCoro::Task<ControlAnswer> log(QString day, bool dryRun, std::function<void(QString)> progress) override;

private:
    [[nodiscard]] ControlAnswer recordingAnswer() const;
    Services m_s;
};
