/*
 * Carries out `log` for one day in the control protocol's terms. It validates the day key, takes
 * the session's batch and builds the JSON listing of it. A dry run or an empty batch returns that
 * listing without sending anything. Otherwise it reports progress, awaits the session's logBatch,
 * and adds the sent and updated counts or returns a failure. The second overload wraps the store
 * and the logs service in a session of its own that always counts as signed in.
 */
#include "day_log.h"

#include "auth_state.h"
#include "config.h"
#include "segment_store.h"
#include "session.h"

#include <QJsonArray>

QCoro::Task<ControlAnswer> DayLog::run(Session &session, QString day, bool dryRun,
                                       std::function<void(QString)> progress)
{
    // A malformed day is rejected before the session is consulted.
    if (!Config::parseDayKey(day))
        co_return ControlAnswer::failure(QStringLiteral("%1 is not a day (yyyy-MM-dd)").arg(day));
    QList<Segment> batch = session.batchToLog(day, Session::LogScope::everything);

    QJsonArray listed;
    qint64 seconds = 0;
    for (const Segment &s : batch) {
        // The total is summed per segment, for example 600 + 1200 = 1800 seconds.
        seconds += s.durationSeconds();
        listed.append(QJsonObject{{QStringLiteral("id"), s.idString()},
                                  {QStringLiteral("appName"), s.appName},
                                  {QStringLiteral("windowTitle"), s.windowTitle},
                                  {QStringLiteral("seconds"), s.durationSeconds()}});
    }
    QJsonObject result{{QStringLiteral("day"), day},
                       {QStringLiteral("dryRun"), dryRun},
                       {QStringLiteral("segments"), listed},
                       {QStringLiteral("seconds"), seconds}};
    // An empty batch is a success with an empty segments list, 0 seconds, no "sent" key and no
    // progress message.
    if (dryRun || batch.isEmpty())
        co_return ControlAnswer::success(result);

    progress(QStringLiteral("Logging %1 stretch(es), %2, of %3…")
                 .arg(batch.size())
                 .arg(Segment::formatDuration(seconds), day));
    // Named before awaiting: GCC 12 mishandles class-type temporaries inside a co_await expression.
    QCoro::Task<Session::LogOutcome> logging = session.logBatch(day, std::move(batch), Session::LogScope::everything);
    // The batch has been moved into logBatch, but the answer keeps the listing built from it
    // earlier.
    const Session::LogOutcome outcome = co_await std::move(logging);
    if (outcome.kind == Session::LogOutcome::Kind::failed) {
        QString why = outcome.error;
        // Trailing periods are stripped so that, for example, "Timeout." does not become
        // "Timeout.." before the sentence that follows.
        while (why.endsWith(QLatin1Char('.')))
            why.chop(1);
        co_return ControlAnswer::failure(
            QStringLiteral("Could not log %1: %2. Nothing was lost: the time stays pending and can be logged again.")
                .arg(day, why));
    }
    result.insert(QStringLiteral("sent"), outcome.sentCount);
    result.insert(QStringLiteral("updated"), outcome.updatedCount);
    co_return ControlAnswer::success(result);
}

QCoro::Task<ControlAnswer> DayLog::run(SegmentStore &store, LogsService &logs, QString day, bool dryRun,
                                       std::function<void(QString)> progress)
{
    // StaticAuthState(true) makes the session see a signed-in user without checking. Both locals
    // live in the coroutine frame, so they outlive the awaited run below.
    StaticAuthState signedIn(true);
    Session session({signedIn, store, logs});
    // The session is passed by reference, so run must be awaited here, before this frame ends.
    QCoro::Task<ControlAnswer> running = run(session, std::move(day), dryRun, std::move(progress));
    co_return co_await std::move(running);
}
