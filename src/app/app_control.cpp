/*
 * Answers each control-channel request by acting through the services and callbacks held in m_s,
 * then wrapping the result in a ControlAnswer success (with an optional JSON result) or failure
 * (with a message). The status answer gathers one StatusFacts from the auth manager, tracker,
 * store, session and window and idle sources, and StatusReport::build turns it into the result.
 * Start and stop both end in recordingAnswer, so their reply reports the tracker's state as read
 * after the action. Log is a coroutine that checks sign-in, may stop recording, and then awaits
 * DayLog::run.
 */
#include "app_control.h"

#include "auth_manager.h"
#include "clock.h"
#include "config.h"
#include "day_log.h"
#include "log.h"
#include "platform_services.h"
#include "process_tracker.h"
#include "segment_store.h"
#include "session.h"
#include "status_report.h"
#include "url_scheme_handler.h"

#include <QCoreApplication>
#include <QUrl>

namespace {
// Shared by start and log, so both give the same refusal.
const QString kNotSignedIn = QStringLiteral("You are not signed in. Run 'kelvora sign-in' first.");
}

ControlAnswer AppControl::show()
{
    // The answer tells the second start who is running.
    qCInfo(lcApp, "[Kelvora] Asked to show itself by another start");
    m_s.bringForward();
    return ControlAnswer::success({{QStringLiteral("pid"), QCoreApplication::applicationPid()}});
}

ControlAnswer AppControl::openSetupChecklist()
{
    qCInfo(lcApp, "[Kelvora] Asked to open the setup checklist");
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
    // Takes auth.userId() even when signedIn is false, unlike facts.userId above, which is then
    // empty.
    facts.dataFolder = Config::dataDirectory(m_s.auth.userId());
    facts.secretService = AuthManager::stateText(m_s.auth.secretServiceState());
    facts.secretServiceAdvice = AuthManager::secretServiceAdvice(m_s.auth.secretServiceState());
    facts.signInAddress = m_s.session.signInAddress();
    facts.windowBackend = m_s.windows.backendName();
    facts.idleBackend = m_s.idle.backendName();
    facts.saveError = m_s.store.saveError();
    // Today's records as recording keeps them, whichever day the popover shows.
    const QList<Segment> today = m_s.store.segmentsOfDay(Config::todayString());
    facts.todayReadError = m_s.store.todayReadError();
    // The open segment's id is passed only when one exists; otherwise the report gets nullopt.
    const auto &open = m_s.store.currentOpenSegment();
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
    const Session::StartOutcome started = m_s.session.startRecording();
    // Only the recording outcome falls through to the recording answer; every other kind returns a
    // failure message.
    switch (started.kind) {
    case Session::StartOutcome::Kind::recording:
        break;
    case Session::StartOutcome::Kind::notSignedIn:
        return ControlAnswer::failure(kNotSignedIn);
    case Session::StartOutcome::Kind::trackingOff:
        return ControlAnswer::failure(QStringLiteral("Recording did not start (process tracking is switched off)."));
    case Session::StartOutcome::Kind::windowsUnreadable:
        return ControlAnswer::failure(QStringLiteral("Recording did not start: %1").arg(started.reason));
    }
    return recordingAnswer();
}

ControlAnswer AppControl::stop()
{
    // Stop has no failure case: the reply carries the tracker's state after stopping.
    m_s.session.stopRecording();
    return recordingAnswer();
}

ControlAnswer AppControl::signIn()
{
    const std::optional<QUrl> url = m_s.session.signIn();
    // A missing URL is reported as an unconfigured web app address.
    if (!url)
        return ControlAnswer::failure(Config::notConfiguredMessage(QStringLiteral("web app address")));
    return ControlAnswer::success({{QStringLiteral("url"), url->toString(QUrl::FullyEncoded)}});
}

ControlAnswer AppControl::signOut()
{
    // False from signOut means nobody was signed in.
    if (!m_s.session.signOut())
        return ControlAnswer::failure(QStringLiteral("You are not signed in."));
    return ControlAnswer::success();
}

QCoro::Task<ControlAnswer> AppControl::log(QString day, bool dryRun, std::function<void(QString)> progress)
{
    // Checked before the dry-run test, so a dry run also needs a signed-in session.
    if (!m_s.session.isSignedIn())
        co_return ControlAnswer::failure(kNotSignedIn);
    // Logging today stops recording first, as the popover's button does: the stretch being recorded is then
    // finished and part of the batch.
    if (!dryRun && day == Config::todayString())
        m_s.session.stopRecording();
    // day and progress are moved on to DayLog::run; as by-value parameters they live in this
    // coroutine's frame until then.
    co_return co_await DayLog::run(m_s.session, std::move(day), dryRun, std::move(progress));
}
