#include "application.h"

#include "account.h"
#include "alert_presenter.h"
#include "api_client.h"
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
#include "platform_services.h"
#include "process_tracker.h"
#include "realtime_live_updates.h"
#include "realtime_manager.h"
#include "save_failure_notice.h"
#include "scheme_registration.h"
#include "segment_store.h"
#include "unix_signals.h"
#include "url_scheme_handler.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {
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
            qCritical("[Kelvora] %s", qUtf8Printable(lock.error()));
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
            qCritical("[Kelvora] Kelvora (pid %lld) holds the instance lock but does not answer",
                      static_cast<long long>(lock.holderPid()));
            return Claim::failed;
        }
        QThread::msleep(50);
    }
}
} // namespace

Application::Application() = default;

Application::~Application()
{
    // The control channel and the trackers refer to the store and the platform services: let them go first.
    m_controlServer.reset();
    m_control.reset();
    m_popover.reset();
    m_processTracker.reset();
    m_idleTracker.reset();
}

int Application::run(int argc, char *argv[])
{
    // Widgets: the sign-in error is a modal message box.
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    Log::applyVerbosity();
    InstanceLock lock;
    if (!Config::isRunningTests()) {
        QString error;
        const QString folder = Instance::runtimeFolder(&error);
        if (folder.isEmpty()) {
            qCritical("[Kelvora] Cannot make sure Kelvora runs only once: %s", qUtf8Printable(error));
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
    for (const char *flag : {Config::kProcessTrackingFlag, Config::kIdleTrackingFlag, Config::kApiSyncFlag,
                             Config::kAuthFlowFlag, Config::kRealtimeSyncFlag})
        Config::enableFlag(flag);
    qInfo("[Kelvora] Feature flags enabled in App.init()");
}

void Application::launch()
{
    if (Config::isRunningTests()) {
        qInfo("[Kelvora] Test host - menu bar and URL scheme skipped");
        return;
    }
    SchemeRegistration::registerInBackground();

    m_account = std::make_unique<Account>();
    AuthManager *auth = m_account->auth.get();

    const DesktopSession session = detectDesktopSession();
    m_windows = createWindowSystem(session);
    m_idleSource = createIdleSource(session);
    m_power = createPowerEvents(session);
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
    m_popoverAccount = std::make_unique<AuthManagerAccount>(*auth, *m_urlHandler);
    m_liveUpdates = std::make_unique<RealtimeLiveUpdates>(*m_realtime);
    m_popover = std::make_unique<LivePopoverViewModel>(
        LivePopoverViewModel::Collaborators{*m_popoverAccount, *m_store, *m_processTracker, *m_liveUpdates, *m_logs,
                                            *m_windows, *m_urlOpener, [] { QCoreApplication::quit(); }, {}},
        LivePopoverViewModel::Options{});

    // Listening last: a request finds every service in place.
    m_control = std::make_unique<AppControl>(
        AppControl::Services{*auth, *m_urlHandler, *m_store, *m_processTracker, *m_windows, *m_idleSource, *m_logs,
                             *m_popover});
    m_controlServer = std::make_unique<ControlServer>(*m_control);
    QString error;
    const QString folder = Instance::runtimeFolder(&error);
    if (folder.isEmpty() || !m_controlServer->listen(Instance::socketPath(folder)))
        qWarning("[Kelvora] The control channel is closed (%s): commands and sign-in links cannot reach Kelvora",
                 qUtf8Printable(folder.isEmpty() ? error : m_controlServer->error()));

    qInfo("[Kelvora2] App launched - Sprint 04: Realtime Sync");

    // No tray yet: the headless recorder records for the signed-in user, and waits for a sign-in otherwise.
    connect(auth, &AuthState::authStateChanged, this, [this](const QString &action) {
        if (action == QLatin1String("login"))
            QTimer::singleShot(0, this, &Application::startRecordingWhenSignedIn);
    });
    if (!m_windows->isTrusted(false))
        qWarning("[Kelvora] Windows cannot be read: %s", qUtf8Printable(m_windows->untrustedReason()));
    startRecordingWhenSignedIn();
}

void Application::startRecordingWhenSignedIn()
{
    const AuthState &auth = *m_account->auth;
    if (!auth.isLoggedIn()) {
        std::printf("Kelvora is not signed in, so it is not recording. Run 'kelvora sign-in' to sign in; recording "
                    "starts as soon as you are.\n");
        std::fflush(stdout);
        return;
    }
    qInfo("[Kelvora] Headless recorder (no tray yet): recording for user '%s' into %s (windows: %s, idle: %s). "
          "Ctrl+C stops and closes the open segment.",
          qUtf8Printable(auth.userId()), qUtf8Printable(Config::dataDirectory(auth.userId())),
          qUtf8Printable(m_windows->backendName()), qUtf8Printable(m_idleSource->backendName()));
    m_popover->startRecording();
}

void Application::shutdown()
{
    if (Config::isRunningTests() || !m_processTracker)
        return;
    m_processTracker->stopRecording();
    m_idleTracker->stopMonitoring();
    m_realtime->disconnect();
    qInfo("[Kelvora2] App terminated");
}
