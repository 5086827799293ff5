#include "day_log.h"

#include "config.h"
#include "logs_service.h"
#include "segment_store.h"

#include <QJsonArray>

namespace {
QDateTime noonOf(const QDate &date) { return QDateTime(date, QTime(12, 0)); }

// Shows another day for the length of a scope, then the day shown before. Never held across a wait: while the
// store shows another day than today it refuses to record, so a switch of window then would be lost.
class DaySelection
{
public:
    DaySelection(SegmentStore &store, const QDate &day) : m_store(store), m_before(store.selectedDate())
    {
        if (m_store.selectedDate().date() != day)
            m_store.setSelectedDate(noonOf(day));
        else if (m_store.segments().isEmpty())
            m_store.loadSegments(noonOf(day));   // a store that has not read its day yet
    }
    ~DaySelection()
    {
        if (m_before.isValid() && m_before.date() != m_store.selectedDate().date())
            m_store.setSelectedDate(m_before);
    }
    DaySelection(const DaySelection &) = delete;
    DaySelection &operator=(const DaySelection &) = delete;

private:
    SegmentStore &m_store;
    QDateTime m_before;
};

std::optional<QUuid> openIdOf(const SegmentStore &store)
{
    const auto &open = store.currentOpenSegment();
    return open ? std::optional<QUuid>(open->id) : std::nullopt;
}
} // namespace

QCoro::Task<ControlAnswer> DayLog::run(SegmentStore &store, LogsService &logs, QString day, bool dryRun,
                                       std::function<void(QString)> progress)
{
    const std::optional<QDate> date = Config::parseDayKey(day);
    if (!date)
        co_return ControlAnswer::failure(QStringLiteral("%1 is not a day (yyyy-MM-dd)").arg(day));
    QList<Segment> batch;
    {
        const DaySelection selection(store, *date);
        batch = SegmentStore::loggableBatch(store.segments(), openIdOf(store));
    }

    QJsonArray listed;
    qint64 seconds = 0;
    for (const Segment &s : batch) {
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
    if (dryRun || batch.isEmpty())
        co_return ControlAnswer::success(result);

    progress(QStringLiteral("Logging %1 stretch(es), %2, of %3…")
                 .arg(batch.size())
                 .arg(Segment::formatDuration(seconds), day));
    const LogsResult<LogSegmentsResponse> sent = co_await logs.logSegments(batch);
    if (!sent) {
        QString why = errorMessage(sent.error());
        while (why.endsWith(QLatin1Char('.')))
            why.chop(1);
        co_return ControlAnswer::failure(
            QStringLiteral("Could not log %1: %2. Nothing was lost: the time stays pending and can be logged again.")
                .arg(day, why));
    }
    QSet<QUuid> stored;
    for (const QString &id : sent->loggedIds)
        stored.insert(QUuid::fromString(id));
    {
        const DaySelection selection(store, *date);
        store.markSegmentsSynced(stored);
    }
    result.insert(QStringLiteral("sent"), sent->sentCount);
    result.insert(QStringLiteral("updated"), sent->updatedCount);
    co_return ControlAnswer::success(result);
}
