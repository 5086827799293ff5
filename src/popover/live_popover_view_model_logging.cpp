// Sending recorded time to the dashboard: everything pending, or the ticked segments. Both stop recording first,
// keep their button's spinner up for at least the minimum visible duration, mark what was sent as synced, and on
// failure leave every segment pending with a message that promises nothing was lost.
#include "live_popover_view_model.h"

#include "process_tracker.h"
#include "segment_store.h"

#include <qcoro/qcorotimer.h>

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

QSet<QUuid> idsOf(const QList<Segment> &segments)
{
    QSet<QUuid> ids;
    ids.reserve(segments.size());
    for (const Segment &s : segments)
        ids.insert(s.id);
    return ids;
}

} // namespace

QString LivePopoverViewModel::logFailureMessage(const QString &localizedDescription)
{
    QString description = localizedDescription.trimmed();
    if (!description.endsWith(QLatin1Char('.')) && !description.endsWith(QLatin1Char('!')) &&
        !description.endsWith(QLatin1Char('?')))
        description += QLatin1Char('.');
    return QStringLiteral("Couldn't send your time to your dashboard. ") + description +
           QStringLiteral(" Your time is still saved on this computer, so nothing was lost.");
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
    qInfo("[logAllSegments] Called. isRecording=%s, pendingSeconds=%lld, totalSeconds=%lld, loggedSeconds=%lld",
          boolText(m_isRecording), static_cast<long long>(m_pendingSeconds), static_cast<long long>(m_totalSeconds),
          static_cast<long long>(m_loggedSeconds));
    if (m_isRecording) {
        qInfo("[logAllSegments] Stopping recording first");
        stopRecording();
    }
    QPointer<LivePopoverViewModel> self(this);

    const QList<Segment> &stored = m_store.segments();
    qInfo("[logAllSegments] segmentStore has %lld segments total", static_cast<long long>(stored.size()));
    const QSet<QString> &excluded = SegmentStore::excludedSystemProcesses();
    for (const Segment &s : stored)
        qInfo("[logAllSegments]   - %s: isPending=%s, isSynced=%s, isOpen=%s, excluded=%s", qUtf8Printable(s.appName),
              boolText(s.isPending()), boolText(s.isSynced()), boolText(s.isOpen()),
              boolText(excluded.contains(s.appName)));

    QList<Segment> batch = SegmentStore::loggableBatch(m_store.segments(), currentOpenId());
    const bool hasDisplayedPending = m_pendingSeconds > 0;
    qInfo("[logAllSegments] Initial filter: %lld pending non-excluded, hasDisplayedPending=%s",
          static_cast<long long>(batch.size()), boolText(hasDisplayedPending));

    if (batch.isEmpty() && m_pendingSeconds > 0) {
        qInfo("[logAllSegments] Safety net: syncing with server to refresh segment states...");
        co_await syncWithServer();
        if (!self)
            co_return LogOutcome{};
        updateLiveTotals();
        batch = SegmentStore::loggableBatch(m_store.segments(), currentOpenId());
        qInfo("[logAllSegments] After sync: %lld pending non-excluded", static_cast<long long>(batch.size()));
    }

    if (batch.isEmpty()) {
        qInfo("[logAllSegments] NO segments to log after all checks — returning early");
        LogOutcome outcome;
        if (m_pendingSeconds > 0) {
            outcome.kind = LogOutcome::Kind::notFound;
            outcome.message = QStringLiteral("Could not find segments to log. Try closing and reopening the app.");
            showError(outcome.message, ErrorSource::Log);
        }
        Q_EMIT loggingFinished(false, 0, outcome.message);
        co_return outcome;
    }

    qInfo("[logAllSegments] Will log %lld segments: %s", static_cast<long long>(batch.size()),
          qUtf8Printable(quotedNames(batch)));
    setSelectedSegments(idsOf(batch));
    const QString action = QStringLiteral("logAllSegments");
    auto sending = send(batch, LoggingSource::PrimaryButton, action);
    co_return co_await std::move(sending);
}

QCoro::Task<LivePopoverViewModel::LogOutcome> LivePopoverViewModel::logSelected()
{
    if (m_selectedSegments.isEmpty())
        co_return LogOutcome{};
    if (m_isRecording) {
        qInfo("[LivePopoverViewModel] stopRecording called");
        m_tracker.stopRecording();
    }
    QList<Segment> batch;
    const QSet<QString> &excluded = SegmentStore::excludedSystemProcesses();
    for (const Segment &s : m_store.segments())
        if (m_selectedSegments.contains(s.id) && !excluded.contains(s.appName))
            batch.append(s);
    if (batch.isEmpty())
        co_return LogOutcome{};

    const QString action = QStringLiteral("logSelectedSegments");
    auto sending = send(batch, LoggingSource::SelectedButton, action);
    co_return co_await std::move(sending);
}

// The request, the wait that keeps the spinner up for the minimum visible duration, then the outcome; on success
// the day is synced with the server before this returns.
QCoro::Task<LivePopoverViewModel::LogOutcome> LivePopoverViewModel::send(QList<Segment> batch, LoggingSource source,
                                                                         QString action)
{
    QPointer<LivePopoverViewModel> self(this);
    setLoggingSource(source);
    const std::chrono::nanoseconds started = monotonicNow();
    // Named before the await: GCC 12 mishandles class-type temporaries in an awaited call.
    auto request = m_logs.logSegments(batch);
    const auto result = co_await std::move(request);
    if (!self)
        co_return LogOutcome{};
    QString failure;
    if (!result) {
        failure = ::errorMessage(result.error());
        qInfo("[LivePopoverViewModel] %s FAILED: %s", qUtf8Printable(action), qUtf8Printable(failure));
    }
    const std::chrono::nanoseconds elapsed = monotonicNow() - started;
    if (elapsed < m_options.minimumLoggingDuration) {
        co_await QCoro::sleepFor(
            std::chrono::ceil<std::chrono::milliseconds>(m_options.minimumLoggingDuration - elapsed));
        if (!self)
            co_return LogOutcome{};
    }
    const auto count = static_cast<int>(batch.size());
    if (!result) {
        applyLogFailure(failure);
        Q_EMIT loggingFinished(false, count, m_errorMessage);
        co_return LogOutcome{LogOutcome::Kind::failed, count, m_errorMessage};
    }
    applyLogSuccess(batch, result->storedEverything());
    co_await syncWithServer();
    if (self)
        Q_EMIT loggingFinished(true, count, QString());
    co_return LogOutcome{LogOutcome::Kind::sent, count, QString()};
}

void LivePopoverViewModel::applyLogSuccess(const QList<Segment> &sent, bool storedEverything)
{
    m_store.markSegmentsSynced(idsOf(sent));
    setSelectedSegments({});
    setLoggingSource(LoggingSource::None);
    clearError(ErrorSource::Log);
    startCalendarLoad();
    if (storedEverything && m_noteLogSucceeded)
        m_noteLogSucceeded();
}

void LivePopoverViewModel::applyLogFailure(const QString &localizedDescription)
{
    setLoggingSource(LoggingSource::None);
    showError(logFailureMessage(localizedDescription), ErrorSource::Log);
}
