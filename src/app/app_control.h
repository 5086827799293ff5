#pragma once
// The running Kelvora's answers to the control channel, over the services the composition root built.
#include "control/control_handler.h"

#include <functional>

class AuthManager;
class IdleSource;
class ProcessTracker;
class SegmentStore;
class Session;
class WindowSystem;
class URLSchemeHandler;

class AppControl final : public ControlHandler
{
public:
    struct Services
    {
        AuthManager &auth;
        URLSchemeHandler &urls;
        SegmentStore &store;
        ProcessTracker &tracker;
        WindowSystem &windows;
        IdleSource &idle;
        Session &session;   // start, stop, logging, sign-in and sign-out, as the popover does them
        std::function<void()> bringForward;         // the tray's popover, or the window standing in for it
        std::function<void()> openSetupChecklist;
    };
    explicit AppControl(Services services) : m_s(services) {}

    ControlAnswer show() override;
    ControlAnswer openSetupChecklist() override;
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
