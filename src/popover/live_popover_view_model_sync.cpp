// The view model's conversations with the outside: the two-way sync of the selected day, live log events, the
// calendar's per-day data (server first, local history as the fallback), the version check, and sign-out with a
// bounded final sync.
#include "live_popover_view_model.h"

#include "clock.h"
#include "config.h"
#include "live_updates.h"
#include "log.h"
#include "popover_account.h"
#include "segment_store.h"
#include "url_opener.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <memory>
#include <utility>

#include <qcoro/qcoronetworkreply.h>

namespace {

// Lets only the first of several callers resume the one waiting coroutine (the others find it done).
struct ResumeOnce
{
    // Set by the first resume(); later calls return at once, and await_ready() reads it so an
    // awaiter arriving after that first resume never suspends.
    bool done = false;
    // The one suspended coroutine, if any. std::exchange clears it before resuming, so a resume()
    // reached from inside the resumed coroutine finds nothing to resume.
    std::coroutine_handle<> waiter;

    // done is set before the handle runs, so whichever caller comes first (the finished work or
    // the timer) resumes the waiter and every later call is a no-op.
    void resume()
    {
        if (done)
            return;
        done = true;
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }

    // Holds the shared state, so the ResumeOnce stays alive for as long as the awaiter, the work
    // task or the timer lambda still refers to it.
    struct Awaiter
    {
        std::shared_ptr<ResumeOnce> once;
        bool await_ready() const noexcept { return once->done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { once->waiter = handle; }
        void await_resume() const noexcept {}
    };
};

// Runs the work to its end and then resumes the waiter. It is started fire-and-forget, so it keeps
// running even after the timeout has already resumed the waiter; its own resume() then does
// nothing.
QCoro::Task<> runThenResume(std::function<QCoro::Task<>()> work, std::shared_ptr<ResumeOnce> once)
{
    co_await work();
    once->resume();
}

} // namespace

// ---- Two-way sync

QCoro::Task<> LivePopoverViewModel::syncWithServer()
{
    // The session announces the answer (daySynced, syncFailed); followSession() shows it.
    co_await m_session.syncDay();
}

// ---- Live log events

void LivePopoverViewModel::setupSocketHandlers()
{
    // Queued connections: the handlers run on a later turn of the event loop, not inside
    // LiveUpdates' emission.
    connect(&m_liveUpdates, &LiveUpdates::logAdded, this, &LivePopoverViewModel::onLogAdded, Qt::QueuedConnection);
    connect(&m_liveUpdates, &LiveUpdates::logDeleted, this, &LivePopoverViewModel::onLogDeleted, Qt::QueuedConnection);
    // Single-shot timer that spaces follow-ups apart; while it is pending, isActive() counts as a
    // follow-up waiting for its turn.
    m_followUpTurn.setSingleShot(true);
    connect(&m_followUpTurn, &QTimer::timeout, this, [this] { static_cast<void>(syncThenReloadCalendar()); });
    qCInfo(lcPopover, "[LivePopoverViewModel] Socket notification observers configured for two-way sync");
}

void LivePopoverViewModel::onLogAdded()
{
    qCDebug(lcPopover, "[LivePopoverViewModel] Notification: logAdded received");
    followRemoteChange();
}

void LivePopoverViewModel::onLogDeleted(const QJsonObject &payload)
{
    qCInfo(lcPopover, "[LivePopoverViewModel] Notification: logDeleted received - %s",
           QJsonDocument(payload).toJson(QJsonDocument::Compact).constData());
    followRemoteChange();
}

// Coalesces bursts. Three logDeleted events during one sync cause exactly one more sync-and-reload
// after it, not three.
void LivePopoverViewModel::followRemoteChange()
{
    // A follow-up under way or waiting for its turn answers this event too, once more after it ends.
    if (m_followingUp || m_followUpTurn.isActive()) {
        m_followUpAgain = true;
        return;
    }
    static_cast<void>(syncThenReloadCalendar());
}

QCoro::Task<> LivePopoverViewModel::syncThenReloadCalendar()
{
    QPointer<LivePopoverViewModel> self(this);
    // Both flags are set before the first await, so only events that arrive during this run ask
    // for another run.
    m_followingUp = true;
    m_followUpAgain = false;
    m_followUpStarted.start();
    co_await syncWithServer();
    // The view model can be destroyed while the sync is awaited; after that no member may be
    // touched.
    if (!self)
        co_return;
    co_await loadCalendarDataFromServer();
    if (!self)
        co_return;
    m_followingUp = false;
    // Worked example: with a gap of 2000 ms and a run that took 700 ms, the next run starts 1300
    // ms later. After 2500 ms, std::max clamps the wait to 0, so it runs on the next event-loop
    // turn.
    if (std::exchange(m_followUpAgain, false)) {
        const auto spent = std::chrono::milliseconds(m_followUpStarted.elapsed());
        m_followUpTurn.start(std::max(std::chrono::milliseconds(0), m_options.liveFollowUpGap - spent));
    }
}

// ---- Calendar

void LivePopoverViewModel::loadCalendarData()
{
    startCalendarLoad();
}

QCoro::Task<> LivePopoverViewModel::loadCalendarDataFromServer()
{
    // One fetch at a time: the loads asked for while one runs become one more after it.
    if (m_calendarLoading) {
        m_calendarAgain = true;
        co_return;
    }
    QPointer<LivePopoverViewModel> self(this);
    m_calendarLoading = true;
    // The flag is cleared before each fetch, so requests made during that fetch trigger exactly
    // one more pass. The loop stops, and the loading flag stays untouched, once the object is
    // gone.
    do {
        m_calendarAgain = false;
        co_await fetchCalendar();
    } while (self && m_calendarAgain);
    if (self)
        m_calendarLoading = false;
}

QCoro::Task<> LivePopoverViewModel::fetchCalendar()
{
    // Signed out: returns without changing the calendar data.
    if (!isLoggedIn())
        co_return;
    QPointer<LivePopoverViewModel> self(this);
    const auto answer = co_await m_logs.fetchCalendarData();
    if (!self)
        co_return;
    // A failed server answer falls back to 31 days of local history instead of leaving the
    // calendar stale.
    if (!answer) {
        qCInfo(lcPopover, "[LivePopoverViewModel] Failed to load calendar data from server: %s",
               qUtf8Printable(::errorMessage(answer.error())));
        loadCalendarDataFromLocal();
        co_return;
    }
    const int workDay = m_account.workDayLengthMinutes();
    QMap<QDate, CalendarDay> data;
    const DaySeconds &calendar = answer->calendar;
    // Keys that Config::parseDayKey rejects are skipped, but the logged count below still includes
    // them.
    for (auto it = calendar.cbegin(); it != calendar.cend(); ++it) {
        const auto day = Config::parseDayKey(it.key());
        if (!day)
            continue;
        // Server cells are never flagged as pending.
        data.insert(*day, CalendarRegion::cell(it.value(), workDay, false));
    }
    m_calendar->setCalendarLoggedData(std::move(data));
    qCInfo(lcPopover, "[LivePopoverViewModel] Calendar data loaded from server: %lld days", static_cast<long long>(calendar.size()));
}

void LivePopoverViewModel::loadCalendarDataFromLocal()
{
    const int workDay = m_account.workDayLengthMinutes();
    const QSet<QString> &excluded = SegmentStore::excludedSystemProcesses();
    const std::optional<QUuid> openId = currentOpenId();
    const QDate today = Clock::now().date();
    QMap<QDate, CalendarDay> data;
    // Today and the 30 days before it, 31 in all. Days with no stored segments get no cell.
    for (int offset = -30; offset <= 0; ++offset) {
        const QDate day = today.addDays(offset);
        const QList<Segment> segments = m_store.peekSegments(day.startOfDay());
        if (segments.isEmpty())
            continue;
        QList<Segment> counted;
        bool hasPending = false;
        for (const Segment &s : segments) {
            if (excluded.contains(s.appName))
                continue;
            counted.append(s);
            // A day is flagged pending when any counted segment is a process segment that is
            // neither synced nor open. Excluded system processes count toward neither the time nor
            // the flag.
            hasPending = hasPending || (s.type == SegmentType::process && !s.isSynced() && !s.isOpen());
        }
        const qint64 seconds = mergedWallClockSeconds(counted, openId);
        data.insert(day, CalendarRegion::cell(seconds, workDay, hasPending));
    }
    m_calendar->setCalendarLoggedData(std::move(data));
}

// ---- Version check

void LivePopoverViewModel::resetUpdateFlags()
{
    m_accountRegion->resetUpdateFlags();
    updateCurrentState();
}

void LivePopoverViewModel::checkForUpdates()
{
    // Skipped when the option is off or under tests; the update flags are then left as they are.
    if (!m_options.checkForUpdates || Config::isRunningTests())
        return;
    static_cast<void>(runUpdateCheck());
}

QCoro::Task<> LivePopoverViewModel::runUpdateCheck()
{
    const QString base = Config::apiBaseURL();
    qCInfo(lcPopover, "[LivePopoverViewModel] 🔍 checkForUpdates() called, API URL: %s", qUtf8Printable(base));
    QUrl url(base, QUrl::StrictMode);
    // The base URL must be non-empty, strictly valid, and have both a scheme and a host; otherwise
    // nothing is requested.
    if (base.isEmpty() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        qCInfo(lcPopover, "[LivePopoverViewModel] ❌ Cannot check for updates - invalid API URL: %s", qUtf8Printable(base));
        co_return;
    }
    // Appended to any path the base already has, so a base ending in /v2 gives
    // /v2/api/desktop/version.
    url.setPath(url.path() + QStringLiteral("/api/desktop/version"));
    QNetworkRequest request(url);
    // The request is aborted if no data moves for 60 000 ms, that is one minute.
    request.setTransferTimeout(60'000);
    request.setRawHeader("X-Kelvora-Environment", Config::environmentName().toLower().toUtf8());
    qCInfo(lcPopover, "[LivePopoverViewModel] 🌐 Checking for updates at: %s", qUtf8Printable(url.toString()));
    // Created on first use and parented to the view model, which then owns it.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);

    QPointer<LivePopoverViewModel> self(this);
    // The custom deleter calls deleteLater on every exit path, including each early co_return
    // below.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(m_network->get(request),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply.get();
    qCInfo(lcPopover, "[LivePopoverViewModel] 📥 Version check response received");
    if (!self) {
        qCInfo(lcPopover, "[LivePopoverViewModel] ❌ self is nil in completion handler");
        co_return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No HTTP status means no response at all, for example a network error or the transfer
    // timeout; the reply's error string is logged.
    if (!status.isValid()) {
        qCInfo(lcPopover, "[LivePopoverViewModel] ❌ Update check failed: %s", qUtf8Printable(reply->errorString()));
        resetUpdateFlags();
        co_return;
    }
    if (status.toInt() != 200) {
        qCInfo(lcPopover, "[LivePopoverViewModel] ❌ Update check returned HTTP %d", status.toInt());
        resetUpdateFlags();
        co_return;
    }
    const QByteArray body = reply->readAll();
    if (body.isEmpty()) {
        qCInfo(lcPopover, "[LivePopoverViewModel] ❌ Update check returned no data");
        resetUpdateFlags();
        co_return;
    }
    qCInfo(lcPopover, "[LivePopoverViewModel] 📦 Received %lld bytes", static_cast<long long>(body.size()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        qCInfo(lcPopover, "[LivePopoverViewModel] Failed to parse version response: %s", qUtf8Printable(error.errorString()));
        resetUpdateFlags();
        co_return;
    }
    if (!document.isObject())
        co_return;
    const QJsonObject object = document.object();
    // A missing or non-string key yields an empty string.
    const auto text = [&](const char *key) { return object.value(QLatin1String(key)).toString(); };
    const QString latest = text("latestVersion");
    qCInfo(lcPopover, "[LivePopoverViewModel] ✅ Parsed JSON: latest=%s, current=%s", qUtf8Printable(latest),
           qUtf8Printable(m_options.appVersion));
    // The state is recomputed only when the account region reports a change.
    if (m_accountRegion->applyVersionAnswer(latest, text("downloadUrl"), text("releaseNotes")))
        updateCurrentState();
}

void LivePopoverViewModel::downloadUpdate()
{
    const QString download = updateDownloadUrl();
    const QUrl url(download, QUrl::StrictMode);
    // An empty or invalid stored URL opens nothing and does not quit.
    if (download.isEmpty() || !url.isValid()) {
        qCInfo(lcPopover, "[LivePopoverViewModel] Cannot download update - no download URL");
        return;
    }
    qCInfo(lcPopover, "[LivePopoverViewModel] Opening download URL: %s", qUtf8Printable(url.toString()));
    m_urls.open(url);
    // The quit runs 500 ms later and only if a quit callback is set; because the timer is bound to
    // this, it never fires after the view model is destroyed.
    QTimer::singleShot(500, this, [this] {
        qCInfo(lcPopover, "[LivePopoverViewModel] Quitting app for update installation");
        if (m_quit)
            m_quit();
    });
}

void LivePopoverViewModel::dismissUpdate()
{
    // The state is recomputed only when the dismissal changed something.
    if (m_accountRegion->dismissUpdate())
        updateCurrentState();
}

// ---- Sign-out

QCoro::Task<> LivePopoverViewModel::signOutAfterSync(std::chrono::milliseconds timeout,
                                                     std::function<QCoro::Task<>()> sync,
                                                     std::function<void()> signOut)
{
    // Shared by the sync task, the timer lambda and the awaiter; it lives as long as the longest
    // of them.
    auto once = std::make_shared<ResumeOnce>();
    static_cast<void>(runThenResume(std::move(sync), once));
    // Whichever fires first resumes the waiter. Example: timeout 5 s, sync done at 2 s → sign-out
    // at 2 s; a sync that hangs → sign-out at 5 s.
    QTimer::singleShot(timeout, Qt::PreciseTimer, [once] { once->resume(); });
    ResumeOnce::Awaiter first{once};
    // If the sync already finished without suspending, done is set and await_ready() skips the
    // suspension.
    co_await first;
    signOut();
}

void LivePopoverViewModel::logout()
{
    // A second logout while one is running is ignored.
    if (isSigningOut())
        return;
    m_accountRegion->setSigningOut(true);
    QPointer<LivePopoverViewModel> self(this);
    // The callbacks are named before the await: a temporary in an awaited expression is not safe with GCC 12.
    const auto run = [](QPointer<LivePopoverViewModel> vm, std::chrono::milliseconds timeout) -> QCoro::Task<> {
        // Captures a QPointer, so a destroyed view model skips the sync and the timeout is not
        // waited out for nothing.
        std::function<QCoro::Task<>()> sync = [vm]() -> QCoro::Task<> {
            if (vm)
                co_await vm->syncWithServer();
        };
        // Order: the session signs out first, then the selection is cleared, then signedOut is
        // emitted. A destroyed view model makes it a no-op.
        std::function<void()> signOut = [vm] {
            LivePopoverViewModel *model = vm.data();
            if (!model)
                return;
            Session &session = model->m_session;
            session.signOut();
            model->setSelectedSegments({});
            Q_EMIT model->signedOut();
        };
        QCoro::Task<> waiting = signOutAfterSync(timeout, std::move(sync), std::move(signOut));
        co_await std::move(waiting);
        // The signing-out flag is cleared only after signOut has run, and only if the view model
        // still exists.
        if (vm)
            vm->m_accountRegion->setSigningOut(false);
    };
    // The lambda captures nothing and takes vm and timeout as parameters, so they are copied into
    // the coroutine frame. Captures would live in the temporary lambda object, which is gone once
    // this statement ends.
    static_cast<void>(run(self, m_options.signOutTimeout));
}

