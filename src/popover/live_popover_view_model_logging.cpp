// Sending the displayed day's time to the dashboard: everything pending, or the ticked segments. Both stop recording
// first and log through the session, which keeps the button's spinner up for at least the minimum visible duration,
// marks what was sent as synced, and on failure leaves every segment pending with a message that promises nothing
// was lost. The screen follows the session's announcements, whichever front end started the log.
#include "live_popover_view_model.h"

#include "clock.h"
#include "config.h"
#include "log.h"
#include "segment_store.h"

namespace {

const char *boolText(bool value) { return value ? "true" : "false"; }

QString quotedNames(const QList<Segment> &segments)
{
    QStringList names;
    names.reserve(segments.size());
    for (const Segment &s : segments)
        names.append(QLatin1Char('"') + s.appName + QLatin1Char('"'));
    return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

QString LivePopoverViewModel::logFailureMessage(const QString &localizedDescription)
{
    return Session::logFailureMessage(localizedDescription);
}

void LivePopoverViewModel::logAllSegments()
{
    static_cast<void>(logAll());
}

void LivePopoverViewModel::logSelectedSegments()
{
    static_cast<void>(logSelected());
}

QCoro::Task<LivePopoverViewModel::LogOutcome> LivePopoverViewModel::logAll()
{
    deliverHeldDay();
    qCInfo(lcPopover, "[logAllSegments] Called. isRecording=%s, pendingSeconds=%lld, totalSeconds=%lld, loggedSeconds=%lld",
           boolText(m_isRecording), static_cast<long long>(pendingSeconds()), static_cast<long long>(totalSeconds()),
           static_cast<long long>(loggedSeconds()));
    if (m_isRecording) {
        qCInfo(lcPopover, "[logAllSegments] Stopping recording first");
        stopRecording();
    }
    QPointer<LivePopoverViewModel> self(this);

    const QList<Segment> &stored = m_store.segments();
    qCInfo(lcPopover, "[logAllSegments] segmentStore has %lld segments total", static_cast<long long>(stored.size()));
    const QSet<QString> &excluded = SegmentStore::excludedSystemProcesses();
    for (const Segment &s : stored)
        qCInfo(lcPopover, "[logAllSegments]   - %s: isPending=%s, isSynced=%s, isOpen=%s, excluded=%s", qUtf8Printable(s.appName),
               boolText(s.isPending()), boolText(s.isSynced()), boolText(s.isOpen()),
               boolText(excluded.contains(s.appName)));

    QList<Segment> batch = m_session.batchToLog(displayedDay(), Session::LogScope::everything);
    const bool hasDisplayedPending = pendingSeconds() > 0;
    qCInfo(lcPopover, "[logAllSegments] Initial filter: %lld pending non-excluded, hasDisplayedPending=%s",
           static_cast<long long>(batch.size()), boolText(hasDisplayedPending));

    if (batch.isEmpty() && pendingSeconds() > 0) {
        qCInfo(lcPopover, "[logAllSegments] Safety net: syncing with server to refresh segment states...");
        co_await syncWithServer();
        if (!self)
            co_return LogOutcome{};
        updateLiveTotals();
        batch = m_session.batchToLog(displayedDay(), Session::LogScope::everything);
        qCInfo(lcPopover, "[logAllSegments] After sync: %lld pending non-excluded", static_cast<long long>(batch.size()));
    }

    if (batch.isEmpty()) {
        qCInfo(lcPopover, "[logAllSegments] NO segments to log after all checks — returning early");
        LogOutcome outcome;
        if (pendingSeconds() > 0) {
            outcome.kind = LogOutcome::Kind::notFound;
            outcome.message = QStringLiteral("Could not find segments to log. Try closing and reopening the app.");
            showError(outcome.message, ErrorSource::Log);
        }
        Q_EMIT loggingFinished(false, 0, outcome.message);
        co_return outcome;
    }

    qCInfo(lcPopover, "[logAllSegments] Will log %lld segments: %s", static_cast<long long>(batch.size()),
           qUtf8Printable(quotedNames(batch)));
    setSelectedSegments(segmentIds(batch));
    auto sending = send(std::move(batch), Session::LogScope::everything);
    co_return co_await std::move(sending);
}

QCoro::Task<LivePopoverViewModel::LogOutcome> LivePopoverViewModel::logSelected()
{
    if (selectedSegments().isEmpty())
        co_return LogOutcome{};
    if (m_isRecording)
        m_session.stopRecording();
    QList<Segment> batch = m_session.batchToLog(displayedDay(), Session::LogScope::selection, selectedSegments());
    if (batch.isEmpty())
        co_return LogOutcome{};
    auto sending = send(std::move(batch), Session::LogScope::selection);
    co_return co_await std::move(sending);
}

QCoro::Task<LivePopoverViewModel::LogOutcome> LivePopoverViewModel::send(QList<Segment> batch, Session::LogScope scope)
{
    // The spinner, the selection, the banner and the calendar follow the session's announcements (followSession).
    auto logging = m_session.logBatch(displayedDay(), std::move(batch), scope,
                                      Session::Pacing{m_options.minimumLoggingDuration, m_options.monotonicClock});
    co_return co_await std::move(logging);
}

void LivePopoverViewModel::followSession()
{
    connect(&m_session, &Session::loggingStarted, this, [this](Session::LogScope scope) {
        m_logging->setLoggingSource(scope == Session::LogScope::everything ? LoggingSource::PrimaryButton
                                                                           : LoggingSource::SelectedButton);
    });
    connect(&m_session, &Session::dayLogged, this, [this] {
        setSelectedSegments({});
        m_logging->setLoggingSource(LoggingSource::None);
        clearError(ErrorSource::Log);
        startCalendarLoad();
    });
    connect(&m_session, &Session::loggingFinished, this, [this](const Session::LogOutcome &outcome) {
        if (outcome.kind != LogOutcome::Kind::failed) {
            Q_EMIT loggingFinished(true, static_cast<int>(outcome.count), QString());
            return;
        }
        m_logging->setLoggingSource(LoggingSource::None);
        showError(outcome.message, ErrorSource::Log);
        Q_EMIT loggingFinished(false, static_cast<int>(outcome.count), errorMessage());
    });
    connect(&m_session, &Session::daySynced, this, [this](const Session::ServerDay &day) {
        // The server's tracked time already holds the segments it has but does not count as logged (unlogged
        // there, or kept through a sign-out): the header adds local pending time to it, so those go out of it once.
        deliverHeldDay();   // the held-back segments are the ones the server's day is compared with
        std::optional<qint64> tracked = day.trackedSeconds;
        if (tracked)
            tracked = std::max<qint64>(0, *tracked - pendingSecondsHeldByServer(day.heldIds));
        m_totals->setServerDay(day.loggedSeconds, tracked);
        updateLiveTotals();
        clearError(ErrorSource::Sync);
    });
    connect(&m_session, &Session::syncFailed, this,
            [this](const QString &message) { showError(message, ErrorSource::Sync); });
}
