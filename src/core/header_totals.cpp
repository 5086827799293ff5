/*
 * Turns segments into the header's day figures. Each segment becomes an epoch-ms interval, with
 * the live one ending at now; the intervals are sorted once by start and merged so that
 * overlapping time counts once. LocalDayTotals::compute drops excluded applications and ghost ids,
 * then merges the same sorted list three times for total, pending and synced seconds.
 * HeaderTotals::resolve then picks between those local figures and the server's.
 * alreadyLoggedTimes works per application, summing pending process seconds without merging.
 */
#include "header_totals.h"

#include "clock.h"
#include "duration_text.h"
#include "ghost_segment_detector.h"

#include <algorithm>
#include <vector>

namespace {

struct Interval
{
    qint64 start;
    qint64 end;
    bool pending;
};

Interval intervalOf(const Segment &s, const std::optional<QUuid> &currentOpenId, qint64 nowMs)
{
    qint64 end = s.isLiveOpen(currentOpenId) ? nowMs : s.endTime;
    // A record whose end lies before its start (a damaged line, or a live segment after the clock moved back)
    // covers no time; left as is it would subtract from the day.
    if (end < s.startTime)
        end = s.startTime;
    // pending is true for a segment that is still pending or is the live one, so the live segment
    // counts as pending.
    return {s.startTime, end, s.isPendingOrLiveOpen(currentOpenId)};
}

// The order of equal starts cannot change a merge, so no stable sort is needed.
void sortByStart(std::vector<Interval> &intervals)
{
    const auto byStart = [](const Interval &a, const Interval &b) { return a.start < b.start; };
    if (!std::is_sorted(intervals.begin(), intervals.end(), byStart))
        std::sort(intervals.begin(), intervals.end(), byStart);
}

// Intervals sorted by start; `keep` picks the subset to merge. A subsequence of a sorted list is sorted, so several
// merges can share one sort.
template<typename Keep>
qint64 mergeSorted(const std::vector<Interval> &sorted, Keep keep)
{
    qint64 seconds = 0;
    bool open = false;
    qint64 blockStart = 0;
    qint64 blockEnd = 0;
    for (const Interval &i : sorted) {
        if (!keep(i))
            continue;
        if (!open) {
            open = true;
            blockStart = i.start;
            blockEnd = i.end;
        } else if (blockEnd < i.start) {
            // Each block is truncated on its own: blocks [0,1500] and [2000,3000] ms give 1 + 1 =
            // 2 s, though 2.5 s are covered.
            seconds = saturatingSum(seconds, saturatingDifference(blockEnd, blockStart) / 1000);
            blockStart = i.start;
            blockEnd = i.end;
        } else {
            blockEnd = std::max(blockEnd, i.end);
        }
    }
    if (open)
        seconds = saturatingSum(seconds, saturatingDifference(blockEnd, blockStart) / 1000);
    return seconds;
}

} // namespace

HeaderTotals HeaderTotals::resolve(qint64 localTotal, qint64 localPending, qint64 localSyncedCount,
                                   qint64 localSyncedSeconds, qint64 serverLogged, std::optional<qint64> serverTracked)
{
    HeaderTotals t;
    if (localSyncedCount > 0) {
        t.total = localTotal;
        // The server claims more than a minute beyond anything this machine can account for: trust the local record.
        t.logged = saturatingSum(saturatingSum(localTotal, localPending), 60) < serverLogged ? localSyncedSeconds : serverLogged;
        t.basis = Basis::local;
    } else {
        const qint64 tracked = serverTracked.value_or(serverLogged);
        // When tracked is missing it falls back to serverLogged. std::max keeps the total from
        // dropping below what the server says is logged.
        t.total = saturatingSum(std::max(serverLogged, tracked), localPending);
        t.logged = serverLogged;
        t.basis = Basis::server;
    }
    // This goes negative when logged exceeds total, for example serverLogged 3650 against
    // localTotal 3600. Callers publish publishedPending(), which clamps it to zero.
    t.pending = saturatingDifference(t.total, t.logged);
    return t;
}

QString basisName(HeaderTotals::Basis basis)
{
    return basis == HeaderTotals::Basis::local ? QStringLiteral("local") : QStringLiteral("server");
}

qint64 mergedWallClockSeconds(const QList<Segment> &segments, const std::optional<QUuid> &currentOpenId)
{
    if (segments.isEmpty())
        return 0;
    // Now is read once, so every live interval in this call ends at the same instant.
    const qint64 now = Clock::nowMs();
    std::vector<Interval> intervals;
    intervals.reserve(static_cast<size_t>(segments.size()));
    for (const Segment &s : segments)
        intervals.push_back(intervalOf(s, currentOpenId, now));
    sortByStart(intervals);
    return mergeSorted(intervals, [](const Interval &) { return true; });
}

LocalDayTotals LocalDayTotals::compute(const QList<Segment> &segments, const std::optional<QUuid> &currentOpenId,
                                       const QSet<QString> &excludedApps)
{
    LocalDayTotals t;
    // Ghosts are detected on the full list, excluded applications included, before any filtering.
    t.ghostIds = GhostSegmentDetector::abandonedIds(segments, currentOpenId);
    const qint64 now = Clock::nowMs();
    std::vector<Interval> candidates;
    candidates.reserve(static_cast<size_t>(segments.size()));
    for (const Segment &s : segments) {
        if (excludedApps.contains(s.appName) || t.ghostIds.contains(s.id))
            continue;
        candidates.push_back(intervalOf(s, currentOpenId, now));
        if (!candidates.back().pending)
            ++t.syncedCount;
    }
    sortByStart(candidates);
    t.total = mergeSorted(candidates, [](const Interval &) { return true; });
    // Pending and synced are merged separately. Time where a pending and a synced interval overlap
    // counts in both, so pending + syncedSeconds can exceed total.
    t.pending = mergeSorted(candidates, [](const Interval &i) { return i.pending; });
    t.syncedSeconds = mergeSorted(candidates, [](const Interval &i) { return !i.pending; });
    return t;
}

QMap<QString, QString> alreadyLoggedTimes(const QList<Segment> &segments, const std::optional<QUuid> &currentOpenId,
                                          const QSet<QString> &excludedApps)
{
    struct Split
    {
        bool hasSynced = false;
        bool hasPending = false;
        qint64 pendingSeconds = 0;
    };
    QMap<QString, Split> byApp;
    const qint64 now = Clock::nowMs();
    for (const Segment &s : segments) {
        if (excludedApps.contains(s.appName))
            continue;
        // operator[] creates an entry even for an application whose segments match neither branch.
        // Such entries fail the final test and get no text.
        Split &split = byApp[s.appName];
        if (s.isSynced()) {
            split.hasSynced = true;
        } else if (s.type == SegmentType::process && (!s.isOpen() || s.isLiveOpen(currentOpenId))) {
            split.hasPending = true;
            // The seconds are summed unmerged, so overlapping process segments of one application
            // are counted twice.
            split.pendingSeconds = saturatingSum(split.pendingSeconds, s.isLiveOpen(currentOpenId)
                                                     ? saturatingDifference(now, s.startTime) / 1000
                                                     : s.durationSeconds());
        }
    }
    QMap<QString, QString> texts;
    for (auto it = byApp.cbegin(); it != byApp.cend(); ++it)
        if (it->hasSynced && it->hasPending && it->pendingSeconds > 0)
            texts.insert(it.key(), DurationText::compact(it->pendingSeconds));
    return texts;
}
