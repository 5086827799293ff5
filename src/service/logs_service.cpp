/*
 * Maps the application's time-log operations onto API client calls. Every public operation first
 * checks the sync setting and the sign-in state, then converts request errors into LogsFailure. A
 * mutex-guarded set of lower-case segment ids the server is known to hold is filled from fetched
 * days and from batches the server fully accepted. logSegments reads that set to choose, per
 * segment, between sending the full record and sending only its id. Batches go out strictly one
 * after another, and only the final one sets emitSocket.
 */
#include "logs_service.h"

#include "auth_state.h"
#include "config.h"
#include "log.h"

#include <QLoggingCategory>


namespace {

// Kept out of co_await expressions: GCC 12 cannot hold a QStringLiteral temporary across a suspension.
const QString kLogPath = QStringLiteral("/api/segments/log");
const QString kDayPath = QStringLiteral("/api/segments");
const QString kCalendarPath = QStringLiteral("/api/segments/calendar");
const QString kDateParameter = QStringLiteral("date");

// Spells a bool as true or false for the batch debug line in sendBatch.
QString flagText(bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

// Builds the user-facing text from kind; for segmentsRejected it uses rejected and total, so 3 and
// 120 give "The server refused 3 of 120 entries".
QString LogsServiceError::message() const
{
    switch (kind) {
    case Kind::segmentsRejected:
        return QStringLiteral("The server refused %1 of %2 entries").arg(rejected).arg(total);
    case Kind::featureDisabled:
        return QStringLiteral("API sync is disabled");
    case Kind::notAuthenticated:
        return QStringLiteral("Please log in first");
    }
    // Reached only for a kind value outside the three enumerators, which falls back to the
    // disabled text.
    return QStringLiteral("API sync is disabled");
}

// Moves whichever alternative the request error holds into LogsFailure; this compiles only while
// every RequestError alternative converts to LogsFailure.
LogsFailure toLogsFailure(RequestError error)
{
    return std::visit([](auto &&e) -> LogsFailure { return std::move(e); }, std::move(error));
}

LogsService::LogsService(APIClient &api, const AuthState &auth, QObject *parent)
    : QObject(parent), m_api(api), m_auth(auth)
{
}

LogsService::~LogsService() = default;

// The feature switch is checked before sign-in, so a client that is both disabled and signed out
// reports featureDisabled.
std::optional<LogsServiceError> LogsService::guardFailure() const
{
    if (!Config::apiSyncEnabled())
        return LogsServiceError{LogsServiceError::Kind::featureDisabled};
    if (!m_auth.isLoggedIn())
        return LogsServiceError{LogsServiceError::Kind::notAuthenticated};
    return std::nullopt;
}

bool LogsService::isKnownOnServer(const QString &id) const
{
    // Lowered before the lookup because the set holds lower-case keys only.
    const QString key = id.toLower();
    std::lock_guard lock(m_knownLock);
    return m_knownServerSegmentIds.contains(key);
}

qsizetype LogsService::knownServerSegmentCount() const
{
    std::lock_guard lock(m_knownLock);
    return m_knownServerSegmentIds.size();
}

void LogsService::rememberOnServer(const QStringList &ids)
{
    // Keys are lowered before the lock is taken, so the locked part only inserts; duplicate ids
    // collapse in the set.
    QStringList keys;
    keys.reserve(ids.size());
    for (const QString &id : ids)
        keys.append(id.toLower());
    std::lock_guard lock(m_knownLock);
    for (const QString &key : keys)
        m_knownServerSegmentIds.insert(key);
}

QCoro::Task<Result<LogSegmentsV2Response, RequestError>> LogsService::sendBatch(LogSegmentsV2Request request,
                                                                                QString kind, int number, int total,
                                                                                qsizetype count)
{
    // Encoding the batch once more only for a diagnostic is worth it only when someone reads it.
    const qsizetype kb = lcLogs().isDebugEnabled() ? request.encoded().size() / 1024 : 0;
    qCDebug(lcLogs).noquote() << QStringLiteral("%1 batch %2/%3: %4 %5 (~%6KB), emitSocket: %7")
                                     .arg(kind)
                                     .arg(number)
                                     .arg(total)
                                     .arg(count)
                                     .arg(kind == QLatin1String("Full") ? QStringLiteral("segments") : QStringLiteral("IDs"))
                                     .arg(kb)
                                     .arg(flagText(request.emitSocket));
    // The request is moved into the post, so a caller that needs the ids afterwards must copy them
    // before calling.
    co_return co_await m_api.post<LogSegmentsV2Response>(kLogPath, std::move(request));
}

QCoro::Task<LogsResult<LogSegmentsResponse>> LogsService::logSegments(QList<Segment> segments)
{
    if (auto failure = guardFailure())
        co_return LogsFailure{*failure};

    // full holds DTOs of segments the server is not known to hold, with titles limited to
    // maxTitleLength; idsOnly keeps the uuid text in its original case, since only the lookup is
    // lowered.
    QList<SegmentDTO> full;
    QStringList idsOnly;
    {
        // One look at the cache for the whole split; it is never held across a request.
        std::lock_guard lock(m_knownLock);
        for (const Segment &segment : segments) {
            const QString id = uuidString(segment.id);
            if (m_knownServerSegmentIds.contains(id.toLower()))
                idsOnly.append(id);
            else
                full.append(SegmentDTO::from(segment, maxTitleLength));
        }
    }
    qCDebug(lcLogs).noquote() << QStringLiteral("Logging %1 segments: %2 full, %3 IDs-only")
                                     .arg(segments.size())
                                     .arg(full.size())
                                     .arg(idsOnly.size());

    // Ceiling division: 120 segments at size 50 give 3 batches, and 0 segments give 0.
    const auto batchesOf = [](qsizetype count, int size) { return static_cast<int>((count + size - 1) / size); };
    const int fullBatches = batchesOf(full.size(), fullSegmentBatchSize);
    // Full batches are numbered first, from 1 to fullBatches, then the id-only ones; 120 full and
    // 300 ids give 3 + 2 = 5.
    const int total = fullBatches + batchesOf(idsOnly.size(), idsOnlyBatchSize);

    LogSegmentsResponse result;
    // Nothing to send: no request is made and an empty response is returned.
    if (total == 0) {
        qCDebug(lcLogs).noquote() << QStringLiteral("Logged %1 segments total").arg(0);
        co_return result;
    }

    // Calendar patches from every batch are gathered into one map and attached to the result at
    // the end.
    DaySeconds patch;
    qint64 rejectedTotal = 0;
    for (int number = 1; number <= total; ++number) {
        const bool isFull = number <= fullBatches;
        LogSegmentsV2Request request;
        // Only the last batch sets emitSocket, so a single notification covers the whole call.
        request.emitSocket = number == total;
        if (isFull) {
            // Full batch 2 takes full[50..99]; mid stops at the end of the list, so the last batch
            // may be shorter. Full batches also list their own segment ids.
            request.segments = full.mid(static_cast<qsizetype>(number - 1) * fullSegmentBatchSize, fullSegmentBatchSize);
            for (const SegmentDTO &dto : std::as_const(request.segments))
                request.ids.append(dto.id);
        } else {
            // number - fullBatches - 1 is the zero-based index among id-only batches: with 3 full
            // batches, batch 4 starts at idsOnly[0].
            request.ids = idsOnly.mid(static_cast<qsizetype>(number - fullBatches - 1) * idsOnlyBatchSize,
                                      idsOnlyBatchSize);
        }
        // Copied before the request is moved into sendBatch; used for the counts, loggedIds and
        // the cache.
        const QStringList ids = request.ids;
        const QString kind = isFull ? QStringLiteral("Full") : QStringLiteral("IDs-only");

        auto answer = co_await sendBatch(std::move(request), kind, number, total, ids.size());
        // Any API or transport error ends the call at once. Batches already sent stay sent and
        // their ids stay cached, but the partial result is dropped.
        if (!answer)
            co_return toLogsFailure(std::move(answer).error());
        const LogSegmentsV2Response &r = answer.value();

        result.updatedCount += r.updated;
        result.sentCount += ids.size();
        result.loggedIds += ids;
        // Each answer that carries a total overwrites the previous one, so the last such answer
        // wins.
        if (r.totalLoggedSecs)
            result.totalLoggedSecs = *r.totalLoggedSecs;
        if (r.calendarPatch)
            for (auto it = r.calendarPatch->constBegin(); it != r.calendarPatch->constEnd(); ++it)
                patch.insert(it.key(), it.value());
        const qint64 rejected = r.rejected.value_or(0);
        // A negative count is not a refusal; adding it would hide refusals of other batches.
        if (rejected > 0) {
            rejectedTotal += rejected;
            qCInfo(lcLogs).noquote() << QStringLiteral("[LogsService] %1 batch %2/%3: server rejected %4 of %5 — not caching this batch")
                                     .arg(kind)
                                     .arg(number)
                                     .arg(total)
                                     .arg(rejected)
                                     .arg(ids.size());
        } else {
            // Only a batch with no refusals is cached, so next time its segments go as bare ids; a
            // batch with refusals is sent in full again.
            rememberOnServer(ids);
        }
    }

    qCDebug(lcLogs).noquote() << QStringLiteral("Logged %1 segments total").arg(result.updatedCount);
    // All batches have been sent by this point, so a refusal in one batch does not stop the
    // others; the caller gets the sum of refusals and of ids sent, such as 3 of 350.
    if (rejectedTotal >= 1) {
        qCInfo(lcLogs).noquote() << QStringLiteral("[LogsService] Server rejected %1 of %2 segments — reporting failure to the caller")
                                 .arg(rejectedTotal)
                                 .arg(result.sentCount);
        co_return LogsFailure{LogsServiceError::segmentsRejectedOf(rejectedTotal, result.sentCount)};
    }
    // The result's calendarPatch stays unset when no batch returned one.
    if (!patch.isEmpty())
        result.calendarPatch = std::move(patch);
    co_return result;
}

QCoro::Task<LogsResult<FetchLogsResponse>> LogsService::fetchLogs(QString date)
{
    if (auto failure = guardFailure())
        co_return LogsFailure{*failure};
    // The date goes out as the query value unchanged; its format is not checked here.
    APIClient::Query query{{kDateParameter, date}};
    auto answer = co_await m_api.get<FetchSegmentsV2Response>(kDayPath, std::move(query));
    if (!answer)
        co_return toLogsFailure(std::move(answer).error());
    FetchSegmentsV2Response &day = answer.value();

    QStringList ids;
    ids.reserve(day.segments.size());
    for (const ServerSegment &s : std::as_const(day.segments))
        ids.append(s.id);
    // Every id of the fetched day is cached, so a later logSegments sends those segments as bare
    // ids.
    rememberOnServer(ids);
    qCDebug(lcLogs).noquote() << QStringLiteral("Fetched %1 segments for %2, cache size: %3")
                                     .arg(day.segments.size())
                                     .arg(date)
                                     .arg(knownServerSegmentCount());
    FetchLogsResponse result;
    result.logs = std::move(day.segments);
    result.totalLoggedSec = day.loggedSec;
    result.totalTrackedSec = day.trackedSec;
    co_return result;
}

QCoro::Task<LogsResult<CalendarDataResponse>> LogsService::fetchCalendarData()
{
    if (auto failure = guardFailure())
        co_return LogsFailure{*failure};
    auto answer = co_await m_api.get<CalendarDataResponse>(kCalendarPath);
    if (!answer)
        co_return toLogsFailure(std::move(answer).error());
    qCDebug(lcLogs).noquote() << QStringLiteral("Fetched calendar data: %1 days").arg(answer->calendar.size());
    co_return std::move(answer).value();
}

QCoro::Task<LogsResult<Done>> LogsService::unlogSegment(QUuid id)
{
    if (auto failure = guardFailure())
        co_return LogsFailure{*failure};
    // A QUuid cannot carry "/" or "..", so the path always names this one segment.
    const QString text = uuidString(id);
    // The id text comes from uuidString, the same form logSegments sends.
    QString path = QStringLiteral("/api/segments/%1/unlog").arg(text);
    auto answer = co_await m_api.deleteResource(std::move(path));
    if (!answer)
        co_return toLogsFailure(std::move(answer).error());
    qCDebug(lcLogs).noquote() << QStringLiteral("Unlogged segment: %1").arg(text);
    co_return Done{};
}
