/*
 * Reads, writes and applies the liveness mark. write stores the canonical id and the time in
 * milliseconds as one space-separated line. read trims that line, splits it and gives nullopt
 * unless it holds exactly a parseable id and a number. orphanEnd turns the optional mark into the
 * end of an open record.
 */
#include "liveness_mark.h"

#include "segment.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>

QString LivenessMark::path(const QString &dataDirectory) { return dataDirectory + QStringLiteral("/.liveness"); }

FileResult LivenessMark::write(FileAccess &files, const QString &dataDirectory, const Mark &mark)
{
    // For example, an id with time 90000 becomes "<ID> 90000\n", and read trims the newline off
    // again before splitting.
    const QByteArray text = uuidString(mark.id).toLatin1() + ' ' + QByteArray::number(mark.timeMs) + '\n';
    return files.overwriteInPlace(path(dataDirectory), text);
}

std::optional<LivenessMark::Mark> LivenessMark::read(const FileAccess &files, const QString &dataDirectory)
{
    const std::optional<QByteArray> bytes = files.readFile(path(dataDirectory));
    if (!bytes)
        return std::nullopt;
    const QList<QByteArray> fields = bytes->trimmed().split(' ');
    if (fields.size() != 2)
        return std::nullopt;
    const std::optional<QUuid> id = parseUuid(QByteArrayView(fields.at(0)));
    bool ok = false;
    const qint64 time = fields.at(1).toLongLong(&ok);
    if (!id || !ok)
        return std::nullopt;
    return Mark{*id, time};
}

qint64 LivenessMark::orphanEnd(const QUuid &id, qint64 startMs, qint64 nowMs, const std::optional<Mark> &mark)
{
    qint64 end = nowMs;
    // With the 60 s interval and a record started at 0: a mark at 120000 naming it ends it at
    // 180000; a mark at 120000 naming another record ends it at 120000; a mark at -5000 ends it at
    // 60000. In each case nowMs wins when it is earlier.
    if (mark && mark->id == id && mark->timeMs >= startMs)
        end = std::min(end, saturatingSum(mark->timeMs, kIntervalMs));
    else if (mark && mark->timeMs >= startMs)
        end = std::min(end, mark->timeMs);
    else if (mark)
        end = std::min(end, saturatingSum(startMs, kIntervalMs));
    // The cap is the next local midnight after the start, so a recovered record stays within its
    // start's day; when that midnight cannot be formed, no cap is applied.
    const QDate startDay = QDateTime::fromMSecsSinceEpoch(startMs, QTimeZone::systemTimeZone()).date();
    const QDateTime nextDay = startDay.addDays(1).startOfDay(QTimeZone::systemTimeZone());
    if (nextDay.isValid())
        end = std::min(end, nextDay.toMSecsSinceEpoch());
    // The max keeps the end at or after the start even when the mark or nowMs lies before it.
    return std::max(end, startMs);
}
