/*
 * Implements Segment's out-of-line parts: type names in both directions, durations and time
 * ranges, creation and closing stamped from Clock, and splitting a record into local-day pieces.
 * Day boundaries come from the system time zone through two helpers, so each split point is the
 * start of a local day.
 */
#include "segment.h"

#include "clock.h"
#include "config.h"
#include "duration_text.h"

#include <QDateTime>
#include <QTimeZone>

QString segmentTypeName(SegmentType type)
{
    return type == SegmentType::inactivity ? QStringLiteral("inactivity") : QStringLiteral("process");
}

std::optional<SegmentType> segmentTypeFromName(QStringView name)
{
    if (name == u"process")
        return SegmentType::process;
    if (name == u"inactivity")
        return SegmentType::inactivity;
    return std::nullopt;
}

namespace {

qint64 localDayStartMs(const QDate &date) { return date.startOfDay(QTimeZone::systemTimeZone()).toMSecsSinceEpoch(); }
QDate localDate(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::systemTimeZone()).date(); }

} // namespace

QString Segment::idString() const { return uuidString(id); }

qint64 Segment::liveDurationSeconds(const std::optional<QUuid> &currentOpenId) const
{
    // Only the record the caller names as open runs on the clock. An orphan open record reports
    // its stored length, which is zero because its start and end are equal.
    if (isLiveOpen(currentOpenId))
        return saturatingDifference(Clock::nowMs(), startTime) / 1000;
    return durationSeconds();
}

QString Segment::formattedTimeRange() const
{
    const auto hhmm = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::systemTimeZone()).toString(QStringLiteral("HH:mm"));
    };
    return hhmm(startTime) + QStringLiteral(" \u2192 ") + hhmm(endTime);
}

Segment Segment::create(const QString &appName, const QString &windowTitle, SegmentType type)
{
    const qint64 now = Clock::nowMs();
    return Segment{QUuid::createUuid(), Config::todayString(), appName, windowTitle, now, now, type, std::nullopt};
}

void Segment::close() { endTime = Clock::nowMs(); }
void Segment::markSynced() { syncedAt = Clock::nowMs(); }

bool Segment::crossesMidnight() const { return localDate(startTime) != localDate(endTime); }

QList<Segment> Segment::splitAtMidnight() const
{
    if (!crossesMidnight())
        return {*this};
    if (startTime >= endTime)
        return {};
    QList<Segment> pieces;
    qint64 cursor = startTime;
    for (;;) {
        const QDate day = localDate(cursor);
        // For example, a record from 23:30 to 01:15 gives one piece up to local midnight. The
        // cursor then moves to midnight and gives a piece up to 01:15, after which the boundary
        // lies past the end and the loop stops.
        const qint64 boundary = localDayStartMs(day.addDays(1));
        const qint64 pieceEnd = std::min(endTime, boundary);
        // Each piece keeps the app, title and type, but gets a new id, no sync time, and a day key
        // taken from the piece's own start.
        if (cursor < pieceEnd)
            pieces.append(Segment{QUuid::createUuid(), Config::dayKeyForMs(cursor), appName, windowTitle, cursor,
                                  pieceEnd, type, std::nullopt});
        if (boundary >= endTime || pieces.size() >= kMaxSplitDays)
            break;
        cursor = boundary;
    }
    return pieces;
}

QString Segment::formatDuration(qint64 seconds) { return DurationText::full(seconds); }

QSet<QUuid> segmentIds(const QList<Segment> &segments)
{
    QSet<QUuid> ids;
    ids.reserve(segments.size());
    for (const Segment &s : segments)
        ids.insert(s.id);
    return ids;
}
