// Logging a day: the batch (everything loggable, or a selection), the request, the pacing that keeps a front end's
// progress visible, and marking what was sent as logged in the day's history. A failure marks nothing: the time
// stays pending and can be logged again.
#include "session.h"

#include "config.h"
#include "log.h"
#include "logs_service.h"
#include "segment_store.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

namespace {

std::chrono::nanoseconds steadyNow()
{
    return std::chrono::steady_clock::now().time_since_epoch();
}

} // namespace

QString Session::logFailureMessage(const QString &localizedDescription)
{
    QString description = localizedDescription.trimmed();
    if (!description.endsWith(QLatin1Char('.')) && !description.endsWith(QLatin1Char('!')) &&
        !description.endsWith(QLatin1Char('?')))
        description += QLatin1Char('.');
    return QStringLiteral("Couldn't send your time to your dashboard. ") + description +
           QStringLiteral(" Your time is still saved on this computer, so nothing was lost.");
}

QList<Segment> Session::batchToLog(const QString &day, LogScope scope, const QSet<QUuid> &selection)
{
    const QList<Segment> records = m_store.segmentsOfDay(day);
    if (scope == LogScope::everything)
        return SegmentStore::loggableBatch(records, currentOpenId());
    QList<Segment> batch;
    const QSet<QString> &excluded = SegmentStore::excludedSystemProcesses();
    for (const Segment &s : records)
        if (selection.contains(s.id) && !excluded.contains(s.appName))
            batch.append(s);
    return batch;
}

QCoro::Task<Session::LogOutcome> Session::logBatch(QString day, QList<Segment> batch, LogScope scope, Pacing pacing)
{
    QPointer<Session> self(this);
    const auto now = pacing.clock ? pacing.clock : steadyNow;
    Q_EMIT loggingStarted(scope);
    const std::chrono::nanoseconds started = now();
    // Named before the await: GCC 12 mishandles class-type temporaries in an awaited call.
    auto request = m_logs.logSegments(batch);
    const auto result = co_await std::move(request);
    if (!self)
        co_return LogOutcome{};
    LogOutcome outcome;
    outcome.count = batch.size();
    if (!result) {
        outcome.error = ::errorMessage(result.error());
        // The tag and the action's name as they have always been written.
        qCInfo(lcSession, "[LivePopoverViewModel] %s FAILED: %s",
               scope == LogScope::everything ? "logAllSegments" : "logSelectedSegments",
               qUtf8Printable(outcome.error));
    }
    const std::chrono::nanoseconds elapsed = now() - started;
    if (elapsed < pacing.minimumDuration) {
        co_await QCoro::sleepFor(std::chrono::ceil<std::chrono::milliseconds>(pacing.minimumDuration - elapsed));
        if (!self)
            co_return LogOutcome{};
    }
    if (!result) {
        outcome.kind = LogOutcome::Kind::failed;
        outcome.message = logFailureMessage(outcome.error);
        Q_EMIT loggingFinished(outcome);
        co_return outcome;
    }
    outcome.kind = LogOutcome::Kind::sent;
    outcome.sentCount = result->sentCount;
    outcome.updatedCount = result->updatedCount;
    m_store.markSegmentsSynced(day, segmentIds(batch));
    if (result->storedEverything() && m_noteLogSucceeded)
        m_noteLogSucceeded();
    Q_EMIT dayLogged(outcome);
    // The displayed day's header and list then show the server's view. (Only a list read from that day's file is
    // reconciled: a store that holds no day, as a command's own, has nothing to show.)
    if (day == Config::dayKey(m_store.selectedDate()) && m_store.holdsDay(day)) {
        co_await syncDay();
        if (!self)
            co_return outcome;
    }
    Q_EMIT loggingFinished(outcome);
    co_return outcome;
}
