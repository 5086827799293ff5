#include "app_control.h"

#include "account.h"
#include "clock.h"
#include "config.h"
#include "day_log.h"
#include "platform_services.h"
#include "process_tracker.h"
#include "segment_store.h"
#include "status_report.h"

#include <QCoreApplication>
#include <QUrl>

namespace {
const QString kNotSignedIn = QStringLiteral("You are not signed in. Run 'kelvora sign-in' first.");
}

ControlAnswer AppControl::show()
{
    // No window to raise until the tray exists: answering tells the second start who is running.
    qInfo("[Kelvora] Asked to show itself by another start");
    return ControlAnswer::success({{QStringLiteral("pid"), QCoreApplication::applicationPid()}});
}

ControlAnswer AppControl::status()
{
    StatusFacts facts;
    facts.running = true;
    facts.signedIn = m_s.account.state->isLoggedIn();
    facts.userId = facts.signedIn ? m_s.account.state->userId() : QString();
    facts.email = facts.signedIn ? m_s.account.email : QString();
    facts.recording = m_s.tracker.isRecording();
    facts.dataFolder = Config::dataDirectory();
    facts.secretService = m_s.account.secretService;
    facts.windowBackend = m_s.windows.backendName();
    facts.idleBackend = m_s.idle.backendName();
    // The store's saveError property: empty while saving works, else why it does not.
    facts.saveError = m_s.store.property("saveError").toString();
    const SegmentStore &store = m_s.store;
    const QList<Segment> today = store.isViewingToday() ? store.segments() : m_s.store.peekSegments(Clock::now());
    const auto &open = store.currentOpenSegment();
    return ControlAnswer::success(
        StatusReport::build(facts, today, open ? std::optional<QUuid>(open->id) : std::nullopt));
}

ControlAnswer AppControl::openUrl(const QString &url)
{
    // The query carries the session token: only the host is ever written down.
    qInfo("[Kelvora] Received a kelvora:// address for '%s'; sign-in callbacks are not handled yet",
          qUtf8Printable(QUrl(url).host().toLower()));
    return ControlAnswer::success();
}

ControlAnswer AppControl::recordingAnswer() const
{
    return ControlAnswer::success({{QStringLiteral("recording"), m_s.tracker.isRecording()}});
}

ControlAnswer AppControl::start()
{
    if (!m_s.account.state->isLoggedIn())
        return ControlAnswer::failure(kNotSignedIn);
    m_s.tracker.startRecording();
    if (!m_s.tracker.isRecording())
        return ControlAnswer::failure(
            m_s.windows.isTrusted(false)
                ? QStringLiteral("Recording did not start (process tracking is switched off).")
                : QStringLiteral("Recording did not start: %1").arg(m_s.windows.untrustedReason()));
    return recordingAnswer();
}

ControlAnswer AppControl::stop()
{
    m_s.tracker.stopRecording();
    return recordingAnswer();
}

ControlAnswer AppControl::signIn()
{
    return ControlAnswer::failure(QStringLiteral("Signing in is not available in this build yet."));
}

ControlAnswer AppControl::signOut()
{
    return ControlAnswer::failure(QStringLiteral("Signing out is not available in this build yet."));
}

QCoro::Task<ControlAnswer> AppControl::log(QString day, bool dryRun, std::function<void(QString)> progress)
{
    if (!m_s.account.state->isLoggedIn())
        co_return ControlAnswer::failure(kNotSignedIn);
    co_return co_await DayLog::run(m_s.store, m_s.logs, std::move(day), dryRun, std::move(progress));
}
