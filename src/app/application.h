#pragma once
// The composition root: makes sure this is the person's only running Kelvora, builds the application's services
// once, in start order, puts Kelvora in the tray, opens the control channel, and runs the launch and shutdown
// sequences.
#include <QObject>
#include <functional>
#include <memory>

class APIClient;
class AlertPresenter;
class AppIconProvider;
class AppIconSource;
class MenuBarController;
class QQmlEngine;
class QSettings;
class SetupAccount;
class SetupChecklistModel;
class SetupChecklistWindowController;
class SetupInstallTrace;
class SetupSystem;
class AppControl;
class ControlServer;
class DesktopProbe;
class IdleSource;
class IdleTracker;
class LivePopoverViewModel;
class LiveUpdates;
class PopoverAccount;
class RealtimeManager;
class LogsService;
class Notifier;
class PowerEvents;
class ProcessTracker;
class SaveFailureNotice;
class SegmentStore;
class Session;
class URLSchemeHandler;
class UrlOpener;
class WindowSystem;
struct Account;

class Application : public QObject
{
    Q_OBJECT
public:
    Application();
    ~Application() override;
    static int run(int argc, char *argv[]);

private:
    void initialise();   // before the event loop: the install trace, then the feature flags
    void launch();       // once the event loop runs
    void shutdown();     // when the event loop is about to quit
    void buildServices();
    void buildShell();
    // The one QML engine, built when a window first needs it.
    QQmlEngine &engine();
    void showChecklist();

    // Declared in start order, so they are destroyed in reverse.
    std::unique_ptr<QSettings> m_defaults;
    std::unique_ptr<SetupInstallTrace> m_installTrace;
    std::unique_ptr<Account> m_account;
    std::unique_ptr<WindowSystem> m_windows;
    std::unique_ptr<IdleSource> m_idleSource;
    std::unique_ptr<PowerEvents> m_power;
    std::unique_ptr<DesktopProbe> m_desktop;
    std::unique_ptr<UrlOpener> m_urlOpener;
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<AlertPresenter> m_alerts;
    std::unique_ptr<APIClient> m_api;
    std::unique_ptr<LogsService> m_logs;
    std::unique_ptr<RealtimeManager> m_realtime;
    std::unique_ptr<URLSchemeHandler> m_urlHandler;
    std::unique_ptr<SegmentStore> m_store;
    std::unique_ptr<SaveFailureNotice> m_saveFailureNotice;
    std::unique_ptr<IdleTracker> m_idleTracker;
    std::unique_ptr<ProcessTracker> m_processTracker;
    std::unique_ptr<PopoverAccount> m_popoverAccount;
    std::unique_ptr<SetupSystem> m_setupSystem;
    std::unique_ptr<SetupAccount> m_setupAccount;
    std::unique_ptr<SetupChecklistModel> m_setupModel;
    std::unique_ptr<LiveUpdates> m_liveUpdates;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<LivePopoverViewModel> m_popover;
    std::unique_ptr<AppIconSource> m_appIconSource;
    std::unique_ptr<AppIconProvider> m_appIcons;
    std::unique_ptr<QQmlEngine> m_engine;   // the popover and the setup checklist share it
    std::unique_ptr<SetupChecklistWindowController> m_checklist;   // built when first shown
    std::unique_ptr<MenuBarController> m_menuBar;
    std::unique_ptr<AppControl> m_control;
    std::unique_ptr<ControlServer> m_controlServer;
};
