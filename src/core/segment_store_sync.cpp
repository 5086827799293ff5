// SegmentStore: reconciliation with the server's view of the day, and the selection of what may be uploaded.
#include "ghost_segment_detector.h"
#include "log.h"
#include "segment_store.h"

namespace {

// Local ids are compared with the server's in lower-case canonical form.
QString serverKey(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toLower(); }

// The caller is meant to lower-case the server's ids already; doing it again here costs little and keeps an
// upper-case answer from marking logged time pending (which would upload it a second time).
QSet<QString> lowerCased(const QSet<QString> &ids)
{
    // Builds a new set, so ids that differ only in case collapse into one entry.
    QSet<QString> out;
    out.reserve(ids.size());
    for (const QString &id : ids)
        out.insert(id.toLower());
    return out;
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

QList<Segment> SegmentStore::pendingSegments() const { return m_view.pending(); }

QList<Segment> SegmentStore::syncedSegments() const { return m_view.synced(); }

// Works on a copy of the displayed list and counts every segment whose id is in the set, whether
// or not it was already synced. Ids not in the list are ignored; if none match, nothing is written
// or announced.
void SegmentStore::markSegmentsSynced(const QSet<QUuid> &ids)
{
    if (ids.isEmpty())
        return;
    QList<Segment> copy = m_view.segments;
    int marked = 0;
    for (Segment &s : copy) {
        if (ids.contains(s.id)) {
            s.markSynced();
            ++marked;
        }
    }
    if (marked == 0)
        return;
    setSegments(std::move(copy));
    // The displayed list is written to the selected date's file.
    rewriteFile(m_selectedDate);
    notifyChange();
    qCDebug(lcStore).noquote() << QStringLiteral("Marked %1 segments synced").arg(marked);
}

bool SegmentStore::holdsDay(const QString &dayKey) const { return m_view.holds(dayKey); }

// Reads from memory when a held day view has this day, and otherwise from the day's file on disk.
QList<Segment> SegmentStore::segmentsOfDay(const QString &dayKey)
{
    if (const DayView *day = dayHolding(dayKey))
        return day->segments;
    return loadSegmentsFromFile(segmentsFilePath(dayKey));
}

// Marks the ids in whichever copy owns the day: the displayed list, today's list held behind
// another displayed day, or, for any other day, its file on disk.
void SegmentStore::markSegmentsSynced(const QString &dayKey, const QSet<QUuid> &ids)
{
    // Comes before the empty check because the one-argument overload returns early on an empty set
    // itself.
    if (holdsDay(dayKey)) {
        markSegmentsSynced(ids);
        return;
    }
    if (ids.isEmpty())
        return;
    if (m_today.holds(dayKey)) {
        // Today behind another displayed day: its list in memory is the truth of its file.
        int marked = 0;
        for (Segment &s : m_today.segments)
            if (ids.contains(s.id)) {
                s.markSynced();
                ++marked;
            }
        if (marked > 0)
            rewriteDay(m_today);
        return;
    }
    m_history.markSynced(segmentsFilePath(dayKey), ids);
}

// Only the first segment with this id is changed. An unknown id writes nothing and announces
// nothing.
void SegmentStore::markSegmentUnsynced(const QUuid &id)
{
    for (qsizetype i = 0; i < m_view.segments.size(); ++i) {
        if (m_view.segments.at(i).id != id)
            continue;
        Segment s = m_view.segments.at(i);
        s.markUnsynced();
        replaceSegmentAt(i, s);
        rewriteFile(m_selectedDate);
        notifyChange();
        qCDebug(lcStore).noquote() << QStringLiteral("Marked segment unsynced: %1").arg(uuidString(id));
        return;
    }
}

// With no set of all server ids, every local id counts as known, so nothing is removed and nothing
// is unsynced for being missing. Example: logged {a} and all {a,b}; local a pending becomes
// synced; local b synced becomes unsynced; local c, an excluded process not in all, is removed;
// the result is 3.
int SegmentStore::syncWithServer(const QSet<QString> &serverLoggedIdsIn,
                                 const std::optional<QSet<QString>> &allServerIdsIn)
{
    const QSet<QString> serverLoggedIds = lowerCased(serverLoggedIdsIn);
    const std::optional<QSet<QString>> allServerIds =
        allServerIdsIn ? std::optional<QSet<QString>>(lowerCased(*allServerIdsIn)) : std::nullopt;
    const QSet<QString> &excluded = excludedSystemProcesses();

    QList<Segment> copy = m_view.segments;
    QSet<QUuid> removals;
    int changes = 0;
    bool changed = false;
    for (Segment &element : copy) {
        // The decisions below read this snapshot, taken before this pass changes the element.
        const Segment s = element;
        const QString key = serverKey(s.id);
        const bool logged = serverLoggedIds.contains(key);
        const bool known = !allServerIds || allServerIds->contains(key);
        const bool isExcluded = excluded.contains(s.appName);
        qCDebug(lcStore).noquote() << QStringLiteral("Sync check: %1 id=%2… existsOnServer=%3 loggedOnServer=%4 "
                                                     "localSynced=%5 localPending=%6")
                                          .arg(s.appName, key.left(8), flag(known), flag(logged), flag(s.isSynced()),
                                               flag(s.isPending()));
        // Only excluded segments the server does not know are dropped. Known ones stay and are
        // synced like any other.
        if (isExcluded && !known) {
            removals.insert(s.id);
            qCDebug(lcStore).noquote()
                << QStringLiteral("Sync: Removing excluded segment (not on server): %1 - %2").arg(s.appName, key);
            changed = true;
            continue;
        }
        // The server's logged flag wins in both directions.
        if (logged && !s.isSynced()) {
            element.markSynced();
            ++changes;
            qCDebug(lcStore).noquote() << QStringLiteral("Sync: Marked synced (server has it logged): %1").arg(key);
            changed = true;
        } else if (!logged && s.isSynced()) {
            element.markUnsynced();
            ++changes;
            qCDebug(lcStore).noquote() << QStringLiteral("Sync: Marked unsynced (server says not logged): %1").arg(key);
            changed = true;
        }
        // A synced segment the server has never seen is made pending again, so it is uploaded
        // again.
        if (!known && s.isSynced() && !isExcluded) {
            element.markUnsynced();
            ++changes;
            qCDebug(lcStore).noquote()
                << QStringLiteral("Sync: Marked unsynced (segment missing from server entirely): %1 - %2")
                       .arg(s.appName, key);
            changed = true;
        }
    }
    // Removal waits until after the loop, which iterates the same list by reference.
    if (!removals.isEmpty()) {
        copy.removeIf([&](const Segment &s) { return removals.contains(s.id); });
        changes += static_cast<int>(removals.size());
        qCDebug(lcStore).noquote()
            << QStringLiteral("Sync: Removed %1 excluded segments from local storage").arg(removals.size());
    }
    setSegments(std::move(copy));
    // Without changes, the day's file is still rewritten when the history lists it as uncompacted.
    if (changed) {
        rewriteFile(m_selectedDate);
        notifyChange();
        qCDebug(lcStore).noquote() << QStringLiteral("Sync complete: %1 segments updated/removed").arg(changes);
    } else if (m_history.uncompactedPaths().contains(segmentsFilePath(m_view.dayKey))) {
        // The file a rewrite would write is the list's own day's (normally the selected day's).
        rewriteFile(m_selectedDate);
    }
    return changes;
}

// Every listed id counts as known, and the logged ones form the logged subset. An empty list
// therefore means the server knows nothing, so synced segments go pending and excluded ones are
// removed.
int SegmentStore::syncWithServer(const QList<ServerSegmentState> &serverSegments)
{
    QSet<QString> all;
    QSet<QString> logged;
    for (const ServerSegmentState &s : serverSegments) {
        const QString key = s.id.toLower();
        all.insert(key);
        if (s.logged)
            logged.insert(key);
    }
    return syncWithServer(logged, all);
}

// Keeps the input order. A segment is left out if it is not pending, belongs to an excluded
// process, or is named abandoned by either ghost detector.
QList<Segment> SegmentStore::loggableBatch(const QList<Segment> &segments, const std::optional<QUuid> &currentOpenId)
{
    QSet<QUuid> abandoned = GhostSegmentDetector::abandonedInactivityIds(segments, currentOpenId);
    abandoned.unite(GhostSegmentDetector::abandonedProcessGhostIds(segments, currentOpenId));
    const QSet<QString> &excluded = excludedSystemProcesses();
    QList<Segment> batch;
    for (const Segment &s : segments)
        if (s.isPending() && !excluded.contains(s.appName) && !abandoned.contains(s.id))
            batch.append(s);
    return batch;
}
