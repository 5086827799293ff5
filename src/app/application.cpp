#include "application.h"

#include "account.h"
#include "alert_presenter.h"
#include "api_client.h"
#include "app_icon_provider.h"
#include "auth_manager_account.h"
#include "app_control.h"
#include "config.h"
#include "control/control_client.h"
#include "control/control_server.h"
#include "control/instance_lock.h"
#include "idle_tracker.h"
#include "live_popover_view_model.h"
#include "log.h"
#include "logs_service.h"
#include "kelvora_ui.h"
#include "menu_bar_controller.h"
#include "platform_services.h"
#include "platform_services_gui.h"
#include "programs.h"
#include "process_tracker.h"
#include "realtime_live_updates.h"
#include "realtime_manager.h"
#include "save_failure_notice.h"
#include "scheme_registration.h"
#include "segment_store.h"
#include "session.h"
#include "setup_checklist_model.h"
#include "setup_checklist_window_controller.h"
#include "setup_install_trace.h"
#include "setup_launch_sequence.h"
#include "unix_signals.h"
#include "url_opener.h"
#include "title_redaction.h"
#include "url_scheme_handler.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QOpenGLContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

// Generated with the Kelvora.Popover module.
void qml_register_types_Kelvora_Popover();

namespace {
// The setup checklist's view of the account: the session's, so the checklist signs in as the popover does.
class SessionSetupAccount final : public SetupAccount
{
public:
    SessionSetupAccount(Session &session, const AuthManager &auth) : m_session(session), m_auth(auth) {}
    bool isSignedIn() const override { return m_session.isSignedIn(); }
    void startSignIn() override { static_cast<void>(m_session.signIn()); }
    QString keyringNotice() const override { return AuthManager::secretServiceAdvice(m_auth.secretServiceState()); }
    QString signInAddress() const override { return m_session.signInAddress(); }

private:
    Session &m_session;
    const AuthManager &m_auth;
};

// Every control client, history file and window-system connection holds a descriptor: the soft limit (often 1,024)
// is raised to the hard one, so that many clients at once wear the control channel's own caps out first.
void raiseDescriptorLimit()
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    const rlim_t was = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        qCWarning(lcApp, "[Kelvora] The open-file limit stays at %llu: %s", static_cast<unsigned long long>(was),
                  std::strerror(errno));
}

enum class Claim { first, forwarded, failed };

// Takes the instance lock, or finds the Kelvora that holds it and asks it to show itself. A holder that does not
// listen yet is starting (or is a command briefly checking for us): keep trying for a while.
Claim claimInstance(InstanceLock &lock, const QString &folder)
{
    constexpr int kWaitMs = 5000;
    QDeadlineTimer deadline(kWaitMs);
    for (;;) {
        switch (lock.acquire(folder)) {
        case InstanceLock::State::acquired:
            return Claim::first;
        case InstanceLock::State::failed:
            qCCritical(lcApp, "[Kelvora] %s", qUtf8Printable(lock.error()));
            return Claim::failed;
        case InstanceLock::State::heldByOther:
            break;
        }
        ControlClient client;
        if (client.connectTo(Instance::socketPath(folder), 200)) {
            const std::optional<ControlAnswer> answer = client.request(QString::fromLatin1(ControlProtocol::kShow));
            const qint64 pid = answer && answer->ok ? answer->result.value(QStringLiteral("pid")).toInteger()
                                                    : lock.holderPid();
            std::printf("Kelvora is already running (pid %lld)\n", static_cast<long long>(pid));
            return Claim::forwarded;
        }
        if (deadline.hasExpired()) {
            qCCritical(lcApp, "[Kelvora] Kelvora (pid %lld) holds the instance lock but does not answer",
                       static_cast<long long>(lock.holderPid()));
            return Claim::failed;
        }
        QThread::msleep(50);
    }
}
// While the popover is closed, its hidden window is not fed the day (once a day at most): a delivery makes the hidden
// views create rows and lay out texts nobody sees, 7-12 ms after a few minutes of switching windows here. Opening it
// delivers what changed at once, before its first frame, as do a sync's answer and logging.
LivePopoverViewModel::Options popoverOptions()
{
    LivePopoverViewModel::Options options;
    options.closedDeliveryGap = std::chrono::hours(24);
    return options;
}

} // namespace

Application::Application() = default;

Application::~Application()
{
    // The control channel, the tray and the trackers refer to the store and the platform services: let them go
    // first. The popover's window holds QML objects of the engine and calls the view model.
    m_controlServer.reset();
    m_control.reset();
    m_menuBar.reset();
    m_checklist.reset();
    m_engine.reset();
    m_popover.reset();
    m_session.reset();
    m_processTracker.reset();
    m_idleTracker.reset();
}

int Application::run(int argc, char *argv[])
{
    // Qt aborts when it cannot open the display: say why instead. A platform chosen by hand is taken as it is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const QString problem = displayProblem(detectDesktopSession());
        if (!problem.isEmpty()) {
            std::fprintf(stderr,
                         "kelvora: Kelvora lives in the system tray and needs a desktop: %s\n"
                         "The commands work without one (kelvora help).\n",
                         qUtf8Printable(problem));
            return 1;
        }
    }
    // Qt Quick's software renderer for the popover and the checklist: a small window drawn on the CPU opens in tens
    // of milliseconds and costs tens of megabytes, where bringing up OpenGL for it costs hundreds of each on a
    // machine without a GPU driver. QT_QUICK_BACKEND still chooses otherwise.
    // Nothing then needs OpenGL, so the X11 platform does not load it either (about 55 MB less with the popover
    // open, and a faster first open). Only for our own start-up: programs we launch get the environment we got.
    bool withoutGl = false;
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        withoutGl = qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION");
        if (withoutGl)
            qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    raiseDescriptorLimit();
    // Widgets for the tray icon, its menu and the sign-in error's message box; Qt Quick for the windows.
    QApplication app(argc, argv);
    if (withoutGl) {
        // The X11 platform reads the variable the first time anything asks about OpenGL: ask now, then restore.
        if (QGuiApplication::platformName() == u"xcb")
            (void)QOpenGLContext::supportsThreadedOpenGL();
        qunsetenv("QT_XCB_GL_INTEGRATION");
    }
    app.setQuitOnLastWindowClosed(false);
    app.setDesktopFileName(QStringLiteral("com.kelvora.Kelvora"));
    Log::applyVerbosity();
    InstanceLock lock;
    if (!Config::isRunningTests()) {
        QString error;
        const QString folder = Instance::runtimeFolder(&error);
        if (folder.isEmpty()) {
            qCCritical(lcApp, "[Kelvora] Cannot make sure Kelvora runs only once: %s", qUtf8Printable(error));
            return 1;
        }
        switch (claimInstance(lock, folder)) {
        case Claim::first:
            break;
        case Claim::forwarded:
            return 0;
        case Claim::failed:
            return 1;
        }
    }
    Application kelvora;
    kelvora.initialise();
    QTimer::singleShot(0, &kelvora, &Application::launch);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &kelvora, &Application::shutdown);
    // SIGINT / SIGTERM / SIGHUP end the loop normally, so the shutdown sequence closes the open segment.
    UnixSignals::quitOnTermination(&app);
    return app.exec();
}

void Application::initialise()
{
    if (Config::isRunningTests())
        return;
    // Whether an earlier run left its trace, looked for before this run writes the flags.
    m_defaults = std::make_unique<QSettings>();
    m_installTrace = std::make_unique<SetupInstallTrace>(*m_defaults);
    m_installTrace->takeBeforeThisRunWrites();
    for (const char *flag : {Config::kProcessTrackingFlag, Config::kIdleTrackingFlag, Config::kApiSyncFlag,
                             Config::kAuthFlowFlag, Config::kRealtimeSyncFlag})
        Config::enableFlag(flag);
    qCInfo(lcApp, "[Kelvora] Feature flags enabled in App.init()");
}

void Application::launch()
{
    if (Config::isRunningTests()) {
        qCInfo(lcApp, "[Kelvora] Test host - menu bar and URL scheme skipped");
        return;
    }
    SchemeRegistration::registerInBackground();
    buildServices();
    buildShell();

    // Listening last: a request finds every service in place.
    AuthManager *auth = m_account->auth.get();
    m_control = std::make_unique<AppControl>(AppControl::Services{
        *auth, *m_urlHandler, *m_store, *m_processTracker, *m_windows, *m_idleSource, *m_session,
        [this] { m_menuBar->bringForward(); }, [this] { m_menuBar->openSetupChecklist(); }});
    m_controlServer = std::make_unique<ControlServer>(*m_control);
    QString error;
    const QString folder = Instance::runtimeFolder(&error);
    if (folder.isEmpty() || !m_controlServer->listen(Instance::socketPath(folder)))
        qCWarning(lcApp, "[Kelvora] The control channel is closed (%s): commands and sign-in links cannot reach Kelvora",
                  qUtf8Printable(folder.isEmpty() ? error : m_controlServer->error()));

    SetupLaunchSequence::run(*m_setupModel, [this] { showChecklist(); },
                             [this](bool checklistOpened) { m_menuBar->announceAtLaunch(checklistOpened); });
    if (!m_windows->isTrusted(false))
        qCWarning(lcApp, "[Kelvora] Windows cannot be read: %s", qUtf8Printable(m_windows->untrustedReason()));
    qCInfo(lcApp, "[Kelvora2] App launched - Sprint 04: Realtime Sync");
}

// The services, in the order they come to life: the account (which reads the stored session), the store, the
// trackers, live updates, the setup checklist's model and the popover's view model.
void Application::buildServices()
{
    m_account = std::make_unique<Account>();
    AuthManager *auth = m_account->auth.get();

    const DesktopSession session = detectDesktopSession();
    // Titles are read through the person's privacy rules: nothing they mask is ever written, shown or sent.
    m_windows = std::make_unique<PrivateTitles>(createWindowSystem(session));
    m_idleSource = createIdleSource(session);
    m_power = createPowerEvents(session);
    m_desktop = createDesktopProbe(session);
    m_urlOpener = createUrlOpener();
    m_notifier = createNotifier();
    m_alerts = createAlertPresenter();
    m_api = std::make_unique<APIClient>(auth);
    m_logs = std::make_unique<LogsService>(*m_api, *auth);
    m_realtime = std::make_unique<RealtimeManager>(auth, RealtimeToken::fetchTicketFromAPI(*m_api), m_power.get(),
                                                   m_notifier.get());
    // Before the store and the trackers, so they find the stored session in place.
    auth->start(m_api.get(), m_realtime.get());
    m_urlHandler = std::make_unique<URLSchemeHandler>(*auth, m_notifier.get(), m_alerts.get(), m_urlOpener.get());

    m_store = std::make_unique<SegmentStore>(std::nullopt, [auth] { return auth->isLoggedIn(); }, auth);
    m_saveFailureNotice = std::make_unique<SaveFailureNotice>(*m_store, *m_notifier);
    m_idleTracker = std::make_unique<IdleTracker>(*m_store, *m_idleSource, *m_power);
    m_processTracker = std::make_unique<ProcessTracker>(*m_store, *auth, *m_windows, *m_idleTracker, m_power.get());
    m_processTracker->windowPoller().followChangesOf(*m_windows);
    m_popoverAccount = std::make_unique<AuthManagerAccount>(*auth, *m_urlHandler);
    // Open at login starts `kelvora`, the name people know, not this program in libexec.
    m_setupSystem = createSetupSystem(session, *m_windows, *m_notifier, Programs::commandLine());
    URLSchemeHandler *urls = m_urlHandler.get();
    m_session = std::make_unique<Session>(Session::Collaborators{
        *auth, *m_store, *m_logs, m_processTracker.get(), m_windows.get(), [urls] { return urls->startSignIn(); },
        [auth] { auth->logout(AuthManager::LogoutReason::userInitiated); },
        [this] { m_setupModel->noteLogSucceeded(); }});
    m_setupAccount = std::make_unique<SessionSetupAccount>(*m_session, *auth);
    // A browser that does not open the sign-in page (as browsers refuse for root): the screens offer the address.
    QObject::connect(m_urlOpener.get(), &UrlOpener::didNotOpen, m_session.get(), &Session::noteNotOpened);
    m_setupModel = std::make_unique<SetupChecklistModel>(*m_setupSystem, *m_setupAccount, *m_defaults, *m_installTrace);
    m_liveUpdates = std::make_unique<RealtimeLiveUpdates>(*m_realtime);
    m_popover = std::make_unique<LivePopoverViewModel>(
        LivePopoverViewModel::Collaborators{*m_popoverAccount, *m_store, *m_processTracker, *m_liveUpdates, *m_logs,
                                            *m_session, *m_windows, *m_urlOpener, [] { QCoreApplication::quit(); }},
        popoverOptions());
}

QQmlEngine &Application::engine()
{
    if (!m_engine) {
        m_appIconSource = createAppIconSource();
        m_appIcons = std::make_unique<AppIconProvider>(*m_appIconSource);
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        KelvoraUi::prepareEngine(*m_engine);
        qml_register_types_Kelvora_Popover();
        m_engine->addImageProvider(QLatin1String(AppIconImageProvider::kName),
                                   new AppIconImageProvider(*m_appIcons));
    }
    return *m_engine;
}

void Application::showChecklist()
{
    if (!m_checklist) {
        SetupChecklistWindowController::Options options;
        options.urls = m_urlOpener.get();
        options.x11Composites = [this] { return m_desktop->x11Composites(); };
        m_checklist = std::make_unique<SetupChecklistWindowController>(*m_setupModel, engine(), options);
    }
    m_checklist->show();
}

// The tray icon with its popover, and the requests to open the setup checklist.
void Application::buildShell()
{
    LivePopoverViewModel *popover = m_popover.get();
    const AuthManager *auth = m_account->auth.get();
    MenuBarController::Hooks hooks;
    hooks.viewModel = popover;
    hooks.popoverDidShow = [popover] { popover->popoverDidShow(); };
    hooks.popoverDidClose = [popover] { popover->popoverDidClose(); };
    hooks.syncWithServer = [popover] { popover->syncWithServer(); };
    hooks.isSignedIn = [auth] { return auth->isLoggedIn(); };
    hooks.isAccessibilityTrusted = [this] { return m_windows->isTrusted(false); };
    hooks.showChecklist = [this] { showChecklist(); };
    hooks.quit = [] { QCoreApplication::quit(); };
    hooks.notify = [this](const QString &title, const QString &body) { m_notifier->notify(title, body); };
    MenuBarController::Options options;
    options.trayHostPresent = [this] { return m_desktop->trayHosts().any(); };
    options.x11Composites = [this] { return m_desktop->x11Composites(); };
    m_menuBar = std::make_unique<MenuBarController>([this]() -> QQmlEngine & { return engine(); }, std::move(hooks),
                                                    std::move(options));
    connect(m_menuBar.get(), &MenuBarController::fellBackToWindow, this, [this] { m_setupModel->setTrayMissing(true); });
    // Once the start is over, so that the first open does not load the popover on the click.
    QTimer::singleShot(std::chrono::seconds(3), m_menuBar.get(), &MenuBarController::preload);
    connect(m_menuBar.get(), &MenuBarController::trayIconCreated, this,
            [this] { m_setupModel->setTrayMissing(false); });

    // The icon follows the recording state, delivered on the event loop, the current value first.
    const auto showRecording = [this] { m_menuBar->setRecording(m_processTracker->isRecording()); };
    connect(m_processTracker.get(), &ProcessTracker::isRecordingChanged, m_menuBar.get(), showRecording,
            Qt::QueuedConnection);
    QTimer::singleShot(0, m_menuBar.get(), showRecording);

    // "KelvoraOpenSetupChecklist", from the tracker (it cannot read windows) and from the popover.
    connect(m_processTracker.get(), &ProcessTracker::openSetupChecklistRequested, m_menuBar.get(),
            &MenuBarController::openSetupChecklist);
    connect(popover, &LivePopoverViewModel::openSetupChecklistRequested, m_menuBar.get(),
            &MenuBarController::openSetupChecklist);
}

void Application::shutdown()
{
    if (Config::isRunningTests() || !m_processTracker)
        return;
    m_processTracker->stopRecording();
    m_idleTracker->stopMonitoring();
    m_realtime->disconnect();
    qCInfo(lcApp, "[Kelvora2] App terminated");
}
