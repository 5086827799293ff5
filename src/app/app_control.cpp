#include "app_control.h"

#include "auth_manager.h"
#include "clock.h"
#include "config.h"
#include "day_log.h"
#include "live_popover_view_model.h"
#include "platform_services.h"
#include "process_tracker.h"
#include "segment_store.h"
#include "status_report.h"
#include "url_scheme_handler.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QUrl>

namespace {
const QString kNotSignedIn = QStringLiteral("You are not signed in. Run 'kelvora sign-in' first.");
}

ControlAnswer AppControl::show()
{
    // The answer tells the second start who is running.
    qInfo("[Kelvora] Asked to show itself by another start");
    m_s.bringForward();
    return ControlAnswer::success({{QStringLiteral("pid"), QCoreApplication::applicationPid()}});
}

ControlAnswer AppControl::openSetupChecklist()
{
    qInfo("[Kelvora] Asked to open the setup checklist");
    m_s.openSetupChecklist();
    return ControlAnswer::success();
}

ControlAnswer AppControl::status()
{
    StatusFacts facts;
    facts.running = true;
    // A keyring unlocked since the last read signs in now, so the answer is current.
    m_s.auth.refresh();
    facts.signedIn = m_s.auth.isLoggedIn();
    facts.userId = facts.signedIn ? m_s.auth.userId() : QString();
    facts.email = facts.signedIn ? m_s.auth.userEmail() : QString();
    facts.recording = m_s.tracker.isRecording();
    facts.dataFolder = Config::dataDirectory(m_s.auth.userId());
    facts.secretService = AuthManager::stateText(m_s.auth.secretServiceState());
    facts.windowBackend = m_s.windows.backendName();
    facts.idleBackend = m_s.idle.backendName();
    facts.saveError = m_s.store.saveError();
    const SegmentStore &store = m_s.store;
    const QList<Segment> today = store.isViewingToday() ? store.segments() : m_s.store.peekSegments(Clock::now());
    const auto &open = store.currentOpenSegment();
    return ControlAnswer::success(
        StatusReport::build(facts, today, open ? std::optional<QUuid>(open->id) : std::nullopt));
}

ControlAnswer AppControl::openUrl(const QString &url)
{
    m_s.urls.processURL(url);
    return ControlAnswer::success();
}

ControlAnswer AppControl::recordingAnswer() const
{
    return ControlAnswer::success({{QStringLiteral("recording"), m_s.tracker.isRecording()}});
}

ControlAnswer AppControl::start()
{
    if (!m_s.auth.isLoggedIn())
        return ControlAnswer::failure(kNotSignedIn);
    if (!m_s.popover.startRecording())
        return ControlAnswer::failure(
            m_s.windows.isTrusted(false)
                ? QStringLiteral("Recording did not start (process tracking is switched off).")
                : QStringLiteral("Recording did not start: %1").arg(m_s.windows.untrustedReason()));
    return recordingAnswer();
}

ControlAnswer AppControl::stop()
{
    m_s.popover.stopRecording();
    return recordingAnswer();
}

ControlAnswer AppControl::signIn()
{
    const std::optional<QUrl> url = m_s.urls.startSignIn();
    if (!url)
        return ControlAnswer::failure(Config::notConfiguredMessage(QStringLiteral("web app address")));
    return ControlAnswer::success({{QStringLiteral("url"), url->toString(QUrl::FullyEncoded)}});
}

ControlAnswer AppControl::signOut()
{
    if (!m_s.auth.isLoggedIn())
        return ControlAnswer::failure(QStringLiteral("You are not signed in."));
    m_s.auth.logout(AuthManager::LogoutReason::userInitiated);
    return ControlAnswer::success();
}

QCoro::Task<ControlAnswer> AppControl::log(QString day, bool dryRun, std::function<void(QString)> progress)
{
    if (!m_s.auth.isLoggedIn())
        co_return ControlAnswer::failure(kNotSignedIn);
    // Another day, or only looking: the day's batch as it stands. Today for real: the popover's "log everything",
    // which stops recording first, keeps the selection and the header in step and reports as the popover does.
    if (dryRun || day != Config::todayString())
        co_return co_await DayLog::run(m_s.store, m_s.logs, std::move(day), dryRun, std::move(progress));
    // Logging everything stops recording first; stopped before the preview, the preview is the batch that is sent.
    m_s.popover.stopRecording();
    // Named before awaiting: GCC 12 mishandles class-type temporaries inside a co_await expression.
    QCoro::Task<ControlAnswer> previewing = DayLog::run(m_s.store, m_s.logs, day, true, progress);
    ControlAnswer preview = co_await std::move(previewing);
    if (!preview.ok)
        co_return preview;
    progress(QStringLiteral("Logging today's time, as the popover's Log button does…"));
    QCoro::Task<LivePopoverViewModel::LogOutcome> logging = m_s.popover.logAll();
    const LivePopoverViewModel::LogOutcome outcome = co_await std::move(logging);
    using Kind = LivePopoverViewModel::LogOutcome::Kind;
    switch (outcome.kind) {
    case Kind::failed:
    case Kind::notFound:
        co_return ControlAnswer::failure(outcome.message);
    case Kind::nothingToLog:
        preview.result.insert(QStringLiteral("segments"), QJsonArray());
        break;
    case Kind::sent:
        break;
    }
    preview.result.insert(QStringLiteral("dryRun"), false);
    preview.result.insert(QStringLiteral("sent"), outcome.count);
    preview.result.insert(QStringLiteral("updated"), outcome.count);
    co_return preview;
}
