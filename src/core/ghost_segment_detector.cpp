/*
 * Picks out, as ids, segments that look like recording left running with no one there. An
 * inactivity segment qualifies when it is very long, or when it is long enough and starts near its
 * day's start or ends near its day's end. Process segments qualify when they form the unbroken run
 * that opens the day, or when the last one is long enough and ends near midnight. The segment
 * being recorded is measured up to Clock::nowMs(), so results change as time passes.
 * abandonedIds() unites both sets.
 */
#include "ghost_segment_detector.h"

#include "clock.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <vector>

namespace {

struct LiveView
{
    qint64 seconds;
    qint64 end;
};

// The segment being recorded runs until now; everything else is taken as stored.
LiveView liveView(const Segment &s, const std::optional<QUuid> &currentOpenId, qint64 nowMs)
{
    // Example: a live segment started 90 000 ms ago reads as 90 seconds, ending now.
    if (s.isLiveOpen(currentOpenId))
        return {saturatingDifference(nowMs, s.startTime) / 1000, nowMs};
    return {s.durationSeconds(), s.endTime};
}

QDate localDate(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).date(); }

} // namespace

bool GhostSegmentDetector::isNearDayStart(qint64 ms)
{
    const QDateTime dayStart = localDate(ms).startOfDay();
    if (!dayStart.isValid())
        return false;
    // Milliseconds since local midnight. Only the first kDayEdgeWindowMs of the day count, and an
    // invalid day start counts as not near.
    const qint64 offset = saturatingDifference(ms, dayStart.toMSecsSinceEpoch());
    return offset >= 0 && offset <= kDayEdgeWindowMs;
}

bool GhostSegmentDetector::isNearDayEnd(qint64 ms)
{
    // Calendar arithmetic rather than +24 h, so days made longer or shorter by a DST change end at their real midnight.
    const QDateTime next = localDate(ms).addDays(1).startOfDay();
    if (!next.isValid())
        return false;
    // Measured to the day's last millisecond: for 23:59:00.000 the difference is 59 999 ms.
    const qint64 before = saturatingDifference(next.toMSecsSinceEpoch() - 1, ms);
    return before >= 0 && before <= kDayEdgeWindowMs;
}

QSet<QUuid> GhostSegmentDetector::abandonedInactivityIds(const QList<Segment> &segments,
                                                         const std::optional<QUuid> &currentOpenId)
{
    QSet<QUuid> ghosts;
    const qint64 now = Clock::nowMs();
    for (const Segment &s : segments) {
        if (s.type != SegmentType::inactivity)
            continue;
        const LiveView live = liveView(s, currentOpenId, now);
        // Long enough absences count wherever they fall. Shorter ones count only at a day's edge,
        // with the start tested against the day's start and the end (now, while live) against the
        // day's end.
        if (live.seconds >= kAlwaysAbandonedAwaySeconds)
            ghosts.insert(s.id);
        else if (live.seconds >= kMinimumGhostSeconds && (isNearDayStart(s.startTime) || isNearDayEnd(live.end)))
            ghosts.insert(s.id);
    }
    return ghosts;
}

QSet<QUuid> GhostSegmentDetector::abandonedProcessGhostIds(const QList<Segment> &segments,
                                                           const std::optional<QUuid> &currentOpenId)
{
    std::vector<const Segment *> processes;
    processes.reserve(static_cast<size_t>(segments.size()));
    for (const Segment &s : segments)
        if (s.type == SegmentType::process)
            processes.push_back(&s);
    QSet<QUuid> ghosts;
    if (processes.empty())
        return ghosts;
    const auto byStart = [](const Segment *a, const Segment *b) { return a->startTime < b->startTime; };
    if (!std::is_sorted(processes.begin(), processes.end(), byStart))   // usually already in time order
        std::stable_sort(processes.begin(), processes.end(), byStart);

    const qint64 now = Clock::nowMs();
    // Only the unbroken run from the start of the day: a genuine morning segment ends it.
    for (const Segment *s : processes) {
        // The first process segment that starts away from the day's start, or is too short, ends
        // the run; later segments are not tested.
        if (!isNearDayStart(s->startTime) || liveView(*s, currentOpenId, now).seconds < kMinimumGhostSeconds)
            break;
        ghosts.insert(s->id);
    }
    const Segment *last = processes.back();
    // Already counted when every process segment belonged to the opening run.
    if (!ghosts.contains(last->id)) {
        const LiveView live = liveView(*last, currentOpenId, now);
        if (live.seconds >= kMinimumGhostSeconds && isNearDayEnd(live.end))
            ghosts.insert(last->id);
    }
    return ghosts;
}

QSet<QUuid> GhostSegmentDetector::abandonedIds(const QList<Segment> &segments,
                                               const std::optional<QUuid> &currentOpenId)
{
    QSet<QUuid> ids = abandonedInactivityIds(segments, currentOpenId);
    ids.unite(abandonedProcessGhostIds(segments, currentOpenId));
    return ids;
}
