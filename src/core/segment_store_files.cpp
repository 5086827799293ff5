// SegmentStore: writing records into the day files through the history files (appends, updates, whole rewrites of
// a day in memory) and the liveness mark.
#include "segment_store.h"

#include "clock.h"
#include "config.h"
#include "liveness_mark.h"
#include "log.h"

void SegmentStore::append(const Segment &segment)
{
    DayView &day = recordingDayOf(segment.date);
    day.segments.append(segment);   // in place: a copy of the day's list per record would cost O(n)
    dayChanged(day);
    const std::optional<QByteArray> line = segment.toJSONLine();
    if (!line) {
        STORE_LOG(QStringLiteral("Failed to encode segment: %1").arg(segment.appName));
        return;
    }
    appendLine(*line, segmentsFilePath(segment.date));   // today's file: the segment was created just now
    notifyChange();
}

void SegmentStore::updateSegment(const Segment &segment)
{
    DayView &day = recordingDayOf(segment.date);
    const qsizetype index = day.indexOf(segment.id);
    if (index < 0)
        return;
    day.segments[index] = segment;
    dayChanged(day);
    const QString path = segmentsFilePath(day.dayKey);
    const std::optional<QByteArray> line = segment.toJSONLine();
    if (line && m_history.access().exists(path)) {
        m_history.markForRewrite(path);   // the earlier line for this id is now superseded (unless this rewrites)
        appendLine(*line, path);
    } else {
        rewriteDay(day);
    }
    notifyChange();
}

bool SegmentStore::recordSwitch(const Segment &previous, const Segment &next)
{
    if (previous.date != next.date)
        return false;
    const std::optional<QByteArray> closedLine = previous.toJSONLine();
    const std::optional<QByteArray> nextLine = next.toJSONLine();
    if (!closedLine || !nextLine)
        return false;
    DayView &day = recordingDayOf(next.date);
    const qsizetype index = day.indexOf(previous.id);
    if (index < 0)
        return false;
    day.segments[index] = previous;
    day.segments.append(next);
    dayChanged(day);
    const QString path = segmentsFilePath(day.dayKey);
    m_history.markForRewrite(path);   // the earlier line for the closed id is now superseded
    // A file gone meanwhile is written whole from memory, as an update of a record does.
    m_history.appendLine(*closedLine + '\n' + *nextLine, path, HistoryFiles::WhenMissing::rewriteFromMemory);
    notifyChange();
    return true;
}

void SegmentStore::appendSegmentToDateFile(const Segment &segment)
{
    const std::optional<QByteArray> line = segment.toJSONLine();
    if (!line) {
        STORE_LOG(QStringLiteral("Failed to encode segment: %1").arg(segment.appName));
        return;
    }
    if (!Config::parseDayKey(segment.date)) {
        STORE_LOG(QStringLiteral("Invalid date string: %1").arg(segment.date));
        return;
    }
    appendLine(*line, segmentsFilePath(segment.date));
}

void SegmentStore::rewriteFile(const QDateTime &date)
{
    if (dayKeyOf(date) != m_view.dayKey)
        STORE_LOG(QStringLiteral("Rewrite of %1 asked while the list holds %2: writing the list to its own day")
                      .arg(dayKeyOf(date), m_view.dayKey));
    rewriteListFile();
}

void SegmentStore::rewriteDay(DayView &day)
{
    m_history.rewrite(segmentsFilePath(day.dayKey), day.unreadableLines, day.segments);
}

void SegmentStore::appendLine(const QByteArray &line, const QString &path)
{
    m_history.appendLine(line, path);
}

QList<Segment> SegmentStore::loadSegmentsFromFile(const QString &path)
{
    return m_history.load(path).segments;
}
