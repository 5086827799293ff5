// The header's three numbers and the activity tree, recomputed after every change of the day's segments and once
// per second while the popover is open and recording is on.
#include "live_popover_view_model.h"

#include "clock.h"
#include "ghost_segment_detector.h"
#include "segment_store.h"

#include <algorithm>
#include <vector>

void LivePopoverViewModel::updateLiveTotals()
{
    const std::optional<QUuid> openId = currentOpenId();
    const qint64 now = Clock::nowMs();
    const bool carried = tickBaseHolds(openId, now);
    LocalDayTotals local;
    if (carried) {
        local = m_tickBase.local;
        if (m_tickBase.liveCounts) {
            local.total = m_tickBase.totalBefore + (now - m_tickBase.totalBlockStart) / 1000;
            local.pending = m_tickBase.pendingBefore + (now - m_tickBase.pendingBlockStart) / 1000;
        }
    } else {
        local = LocalDayTotals::compute(m_segments, openId, SegmentStore::excludedSystemProcesses());
        prepareTickBase(openId, local, now);
    }
    m_totals->publish(local);

    if (!carried) {
        rebuildAppGroups();
        return;
    }
    // Only the live segment's application can show other values.
    QMap<QString, QString> pills = m_tickBase.otherAlreadyLogged;
    const QMap<QString, QString> live =
        ::alreadyLoggedTimes(m_tickBase.liveAppSegments, openId, SegmentStore::excludedSystemProcesses());
    for (auto it = live.cbegin(); it != live.cend(); ++it)
        pills.insert(it.key(), it.value());
    m_activities->refreshApp(m_tickBase.liveApp, openId, pills);
}

bool LivePopoverViewModel::tickBaseHolds(const std::optional<QUuid> &openId, qint64 nowMs) const
{
    const TickBase &b = m_tickBase;
    if (!b.valid || b.revision != m_segmentsRevision || b.openId != openId || nowMs < b.preparedAtMs)
        return false;
    // Time can turn a stretch into a ghost (or back): then everything is recomputed.
    return GhostSegmentDetector::abandonedIds(m_segments, openId) == b.local.ghostIds;
}

namespace {

// Merged whole seconds of the blocks before the last one, and where the last block starts. The intervals are sorted
// by start; the merge joins overlapping and touching intervals, like the header totals' merge.
std::pair<qint64, qint64> blocksBeforeLast(const std::vector<std::pair<qint64, qint64>> &sorted)
{
    qint64 before = 0;
    qint64 blockStart = sorted.front().first;
    qint64 blockEnd = sorted.front().second;
    for (size_t i = 1; i < sorted.size(); ++i) {
        const auto &[start, end] = sorted[i];
        if (blockEnd < start) {
            before += (blockEnd - blockStart) / 1000;
            blockStart = start;
            blockEnd = end;
        } else {
            blockEnd = std::max(blockEnd, end);
        }
    }
    return {before, blockStart};
}

} // namespace

void LivePopoverViewModel::prepareTickBase(const std::optional<QUuid> &openId, const LocalDayTotals &local, qint64 nowMs)
{
    TickBase b;
    b.revision = m_segmentsRevision;
    b.openId = openId;
    b.preparedAtMs = nowMs;
    b.local = local;
    const QSet<QString> &excluded = SegmentStore::excludedSystemProcesses();
    const Segment *live = nullptr;   // the recorded segment, counted or not
    std::vector<std::pair<qint64, qint64>> all;
    std::vector<std::pair<qint64, qint64>> pending;
    bool endsByNow = true;
    for (const Segment &s : std::as_const(m_segments)) {
        if (s.isLiveOpen(openId)) {
            live = &s;
            continue;
        }
        if (excluded.contains(s.appName) || local.ghostIds.contains(s.id))
            continue;
        const qint64 end = std::max(s.startTime, s.endTime);
        endsByNow = endsByNow && end <= nowMs;
        all.emplace_back(s.startTime, end);
        if (s.isPending())
            pending.emplace_back(s.startTime, end);
    }
    b.liveCounts = live && !excluded.contains(live->appName) && !local.ghostIds.contains(live->id);
    if (b.liveCounts) {
        // The shortcut needs the live segment's block to be the last one, running to now: every other interval
        // ends by now. A history with times ahead of the clock takes the full computation every second.
        if (!endsByNow || live->startTime > nowMs) {
            m_tickBase = TickBase{};
            return;
        }
        const auto byStart = [](const auto &x, const auto &y) { return x.first < y.first; };
        all.emplace_back(live->startTime, nowMs);
        pending.emplace_back(live->startTime, nowMs);
        std::stable_sort(all.begin(), all.end(), byStart);
        std::stable_sort(pending.begin(), pending.end(), byStart);
        std::tie(b.totalBefore, b.totalBlockStart) = blocksBeforeLast(all);
        std::tie(b.pendingBefore, b.pendingBlockStart) = blocksBeforeLast(pending);
    }
    // The pills and the rows of the live segment's application follow it even when it is not counted.
    b.otherAlreadyLogged = ::alreadyLoggedTimes(m_segments, openId, excluded);
    if (live) {
        b.liveApp = live->appName;
        b.otherAlreadyLogged.remove(b.liveApp);
        for (const Segment &s : std::as_const(m_segments))
            if (s.appName == b.liveApp)
                b.liveAppSegments.append(s);
    }
    b.valid = true;
    m_tickBase = std::move(b);
}

void LivePopoverViewModel::rebuildAppGroups()
{
    const std::optional<QUuid> openId = currentOpenId();
    m_activities->setGroups(SegmentHierarchyBuilder::build(m_visibleSegments, openId), openId, alreadyLoggedTimes());
}

qint64 LivePopoverViewModel::pendingSecondsHeldByServer(const QSet<QString> &heldIds) const
{
    if (heldIds.isEmpty())
        return 0;
    const std::optional<QUuid> openId = currentOpenId();
    const QSet<QUuid> ghosts = GhostSegmentDetector::abandonedIds(m_segments, openId);
    const QSet<QString> &excluded = SegmentStore::excludedSystemProcesses();
    QList<Segment> held;
    for (const Segment &s : std::as_const(m_segments))
        if (s.isPending() && !excluded.contains(s.appName) && !ghosts.contains(s.id)
            && heldIds.contains(s.id.toString(QUuid::WithoutBraces).toLower()))
            held.append(s);
    return mergedWallClockSeconds(held, openId);
}

QMap<QString, QString> LivePopoverViewModel::alreadyLoggedTimes() const
{
    return ::alreadyLoggedTimes(m_segments, currentOpenId(), SegmentStore::excludedSystemProcesses());
}
