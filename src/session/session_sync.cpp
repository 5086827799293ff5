// Syncing the displayed day: the server's view of it (what it holds, what counts as logged, its totals) is fetched
// and the store made to agree.
#include "session.h"

#include "clock.h"
#include "config.h"
#include "log.h"
#include "logs_service.h"
#include "segment_store.h"

#include <QPointer>
#include <qcoro/qcorotimer.h>
#include <coroutine>
#include <utility>
#include <vector>

// A day's sync under way: whether it is to run once more, and the callers waiting for its end.
struct Session::DaySync
{
    bool again = false;
    std::vector<std::coroutine_handle<>> waiters;

    struct Ended
    {
        DaySync &sync;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { sync.waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };
};

QCoro::Task<> Session::syncDay()
{
    // The lines keep the tag they have always had: people and tests look for them.
    if (!isSignedIn()) {
        qCInfo(lcSession, "[LivePopoverViewModel] Sync skipped - not logged in");
        co_return;
    }
    const QDateTime selected = m_store.selectedDate();
    const QString date = Config::dayKey(selected.isValid() ? selected : Clock::now());
    if (const std::shared_ptr<DaySync> running = m_daySyncs.value(date)) {
        // What was asked for meanwhile may not be in the answer under way: one more fetch answers every such call.
        running->again = true;
        co_await DaySync::Ended{*running};
        co_return;
    }
    QPointer<Session> self(this);
    const auto sync = std::make_shared<DaySync>();
    m_daySyncs.insert(date, sync);
    do {
        // A script starting and stopping recording, or a burst of callers, shares one fetch a second: each fetch
        // walks the whole day on both ends.
        if (const auto last = m_dayFetched.value(date); last.isValid() && last.elapsed() < kDayFetchGap.count()) {
            co_await QCoro::sleepFor(kDayFetchGap - std::chrono::milliseconds(last.elapsed()));
            if (!self)
                break;
        }
        sync->again = false;
        auto fetching = fetchDay(date);
        co_await std::move(fetching);
        if (self)
            m_dayFetched[date].start();
    } while (self && sync->again);
    if (self)
        m_daySyncs.remove(date);
    for (std::coroutine_handle<> waiter : std::exchange(sync->waiters, {}))
        waiter.resume();
}

QCoro::Task<> Session::fetchDay(QString date)
{
    QPointer<Session> self(this);
    qCInfo(lcSession, "[LivePopoverViewModel] Starting two-way sync with server for %s...", qUtf8Printable(date));
    // Named before the await: GCC 12 mishandles class-type temporaries in an awaited call.
    auto fetching = m_logs.fetchLogs(date);
    const auto answer = co_await std::move(fetching);
    if (!self)
        co_return;
    if (!answer) {
        qCInfo(lcSession, "[LivePopoverViewModel] Sync failed: %s", qUtf8Printable(::errorMessage(answer.error())));
        Q_EMIT syncFailed(QStringLiteral("Sync failed – check your network connection"));
        co_return;
    }
    const FetchLogsResponse &day = answer.value();
    ServerDay server;
    if (day.totalLoggedSec) {
        server.loggedSeconds = *day.totalLoggedSec;
        qCInfo(lcSession, "[LivePopoverViewModel] Server loggedSeconds (wall-clock): %lld (%lldm) for %s",
               static_cast<long long>(server.loggedSeconds), static_cast<long long>(server.loggedSeconds / 60),
               qUtf8Printable(date));
    } else {
        qCInfo(lcSession, "[LivePopoverViewModel] Server returned no loggedSeconds for %s, defaulting to 0", qUtf8Printable(date));
    }
    server.trackedSeconds = day.totalTrackedSec;
    qCInfo(lcSession, "[LivePopoverViewModel] Server trackedSeconds: %s for %s",
           day.totalTrackedSec ? qUtf8Printable(QString::number(*day.totalTrackedSec)) : "nil", qUtf8Printable(date));

    const QSet<QString> allServerIds = day.allServerIds();
    const QSet<QString> serverLoggedIds = day.loggedServerIds();
    qCInfo(lcSession, "[LivePopoverViewModel] Server has %lld segments (%lld logged) for %s",
           static_cast<long long>(allServerIds.size()), static_cast<long long>(serverLoggedIds.size()),
           qUtf8Printable(date));
    qCInfo(lcSession, "[LivePopoverViewModel] Local has %lld segments before sync",
           static_cast<long long>(m_store.segments().size()));
    server.changed = m_store.syncWithServer(serverLoggedIds, allServerIds);
    server.heldIds = allServerIds;
    Q_EMIT daySynced(server);
    qCInfo(lcSession, "[LivePopoverViewModel] Sync complete: %d updated. Local now %lld segments, pending=%lld, synced=%lld",
           server.changed, static_cast<long long>(m_store.segments().size()),
           static_cast<long long>(m_store.pendingSegments().size()),
           static_cast<long long>(m_store.syncedSegments().size()));
}
