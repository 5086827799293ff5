// SegmentStore: the daily history files. Writing (appends, whole rewrites, repair after a failed write, the copy
// kept of an unreadable file, permissions), the save-failure state and the liveness mark, and reading (the one way
// a history file is loaded, and the compaction halves).
#include "segment_store.h"

#include "clock.h"
#include "config.h"
#include "history_lines.h"
#include "liveness_mark.h"
#include "log.h"

#include <QHash>

using FilePaths::fileNameOf;
using FilePaths::parentOf;

// --- Writing ---------------------------------------------------------------------------------------------------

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
    if (line && m_files->exists(path)) {
        m_uncompactedPaths.insert(path);   // the earlier line for this id is now superseded (unless this rewrites)
        appendLine(*line, path);
    } else {
        rewriteDay(day);
    }
    notifyChange();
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
    const QString path = segmentsFilePath(day.dayKey);
    if (m_unreadablePaths.contains(path) && !setAsideUnreadable(path)) {
        markWriteFailed(path, QStringLiteral("Cannot replace %1: it could not be read, and no copy of it could be kept")
                                  .arg(path));
        return;
    }
    const QString dir = parentOf(path);
    if (!dir.isEmpty() && !m_files->exists(dir))
        (void)m_files->makeDirectories(dir);
    QByteArray content;
    for (const QByteArray &line : std::as_const(day.unreadableLines)) {
        content.append(line);
        content.append('\n');
    }
    content.append(historyFileContent(day.segments));
    if (FileResult r = m_files->writeFileAtomically(path, content); !r) {
        // The file on disk is the old one and lacks what memory holds: the next rewrite must not be skipped.
        markWriteFailed(path, r.error);
        return;
    }
    ++m_fileRewriteCount;
    m_uncompactedPaths.remove(path);
    m_pathsNeedingRepair.remove(path);
    secureFile(path);
    markSaved(path);
}

bool SegmentStore::setAsideUnreadable(const QString &path)
{
    if (!m_files->exists(path)) {
        m_unreadablePaths.remove(path);
        return true;
    }
    QString aside = path;
    aside.chop(6);   // ".jsonl"
    aside += QStringLiteral(".unreadable-%1.jsonl").arg(Clock::nowMs());
    if (FileResult r = m_files->copyFile(path, aside); !r) {
        STORE_LOG(QStringLiteral("Failed to keep a copy of an unreadable file: %1").arg(r.error));
        return false;
    }
    qInfo().noquote()
        << QStringLiteral("[SegmentStore] Kept a copy of an unreadable history file before rewriting it: %1")
               .arg(fileNameOf(aside));
    m_unreadablePaths.remove(path);
    return true;
}

void SegmentStore::appendLine(const QByteArray &line, const QString &path)
{
    QByteArray text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.append('\n');
    ++m_recordAppendCount;
    if (m_pathsNeedingRepair.contains(path)) {
        if (DayView *day = dayOfPath(path)) {
            // An earlier write to this file failed; the list (which already holds this record) is the whole truth.
            rewriteDay(*day);
            return;
        }
    }
    // Appending first and creating on "no such file" is "create when missing, else append" with one system call
    // less per record; the file layer also secures the file it appended to.
    const FileAccess::AppendResult r = m_files->appendWithTailCheck(path, text);
    if (r.missing) {
        const QString dir = parentOf(path);
        if (!dir.isEmpty() && !m_files->exists(dir))
            (void)m_files->makeDirectories(dir);
        if (FileResult created = m_files->writeFileAtomically(path, text); !created) {
            markWriteFailed(path, created.error);
            return;
        }
        secureFile(path);
        markSaved(path);
        return;
    }
    if (r.repairedTail)
        qInfo().noquote() << QStringLiteral("[SegmentStore] Repaired an unterminated history file before appending: %1")
                                 .arg(fileNameOf(path));
    if (!r.ok)
        markWriteFailed(path, r.error);
    else
        markSaved(path);
}

void SegmentStore::markForRewrite(const QString &path)
{
    m_uncompactedPaths.insert(path);
}

void SegmentStore::markWriteFailed(const QString &path, const QString &reason)
{
    STORE_LOG(QStringLiteral("Failed to write %1: %2").arg(path, reason));
    m_pathsNeedingRepair.insert(path);
    markForRewrite(path);
    if (!m_saveError.isEmpty())
        return;   // one line per episode, not one per record
    m_saveError = reason;
    qWarning().noquote() << QStringLiteral("[SegmentStore] Cannot save the history: %1").arg(reason);
    Q_EMIT saveErrorChanged();
}

void SegmentStore::markSaved(const QString &path)
{
    if (m_saveError.isEmpty())
        return;
    m_saveError.clear();
    qInfo().noquote() << QStringLiteral("[SegmentStore] Saving again: %1").arg(path);
    Q_EMIT saveErrorChanged();
}

QString SegmentStore::saveErrorNotice() const
{
    return m_saveError.isEmpty() ? QString() : QStringLiteral("Kelvora can't save your history: ") + m_saveError;
}

void SegmentStore::writeLivenessMark()
{
    if (!m_markedSegmentId) {
        m_livenessTimer.stop();
        return;
    }
    if (FileResult r = LivenessMark::write(*m_files, dataDirectory(), {*m_markedSegmentId, Clock::nowMs()}); !r)
        STORE_LOG(QStringLiteral("Failed to write the liveness mark: %1").arg(r.error));
}

void SegmentStore::purgeRecordFromFile(const QString &path, const QUuid &id)
{
    if (!m_files->exists(path))
        return;
    const auto bytes = m_files->readFile(path);
    if (!bytes || !QByteArrayView(*bytes).isValidUtf8())
        return;   // never rewrite what could not be read
    QByteArray out;
    out.reserve(bytes->size());
    bool removed = false;
    for (QByteArrayView line : historyLines(*bytes)) {
        if (line.isEmpty())
            continue;
        const auto objects = Segment::decodableObjects(line);
        bool hasId = false;
        if (objects)
            for (const auto &object : *objects)
                hasId = hasId || object.second.id == id;
        if (!hasId) {
            out.append(line);
            out.append('\n');
            continue;
        }
        removed = true;
        for (const auto &[text, segment] : *objects)
            if (segment.id != id) {
                out.append(text);
                out.append('\n');
            }
    }
    if (!removed)
        return;
    if (FileResult r = m_files->writeFileAtomically(path, out); !r) {
        STORE_LOG(QStringLiteral("Failed to rewrite file: %1").arg(r.error));
        return;
    }
    ++m_fileRewriteCount;
    secureFile(path);
}

bool SegmentStore::applyPermissions(unsigned mode, const QString &path)
{
    if (FileResult r = m_files->setPermissions(path, mode); !r) {
        STORE_LOG(QStringLiteral("Failed to set permissions: %1").arg(r.error));
        return false;
    }
    return true;
}

QByteArray SegmentStore::historyFileContent(const QList<Segment> &segments)
{
    QByteArray out;
    out.reserve(segments.size() * 200);
    for (const Segment &s : segments) {
        if (const std::optional<QByteArray> line = s.toJSONLine()) {
            out.append(*line);
            out.append('\n');
        }
    }
    return out;
}

QList<Segment> SegmentStore::latestRecordPerId(const QList<Segment> &segments)
{
    QList<Segment> out;
    out.reserve(segments.size());
    QHash<SegmentIdKey, qsizetype> position;   // id -> index in `out` + 1
    position.reserve(segments.size());
    for (const Segment &s : segments) {
        qsizetype &slot = position[SegmentIdKey{s.id}];
        if (slot == 0) {
            out.append(s);
            slot = out.size();
        } else {
            out[slot - 1] = s;
        }
    }
    return out;
}

// --- Reading ---------------------------------------------------------------------------------------------------

QList<QByteArrayView> SegmentStore::historyLines(QByteArrayView utf8)
{
    QList<QByteArrayView> lines;
    lines.reserve(utf8.size() / 128 + 1);
    forEachHistoryLine(utf8, [&](QByteArrayView line) { lines.append(line); });
    return lines;
}

SegmentStore::LoadedHistory SegmentStore::loadHistory(QByteArrayView utf8)
{
    // Decoding and "latest record per id" in one pass: the output keeps the order of first appearance and the
    // content of the last, with no intermediate list of every record.
    LoadedHistory result;
    QList<Segment> &out = result.segments;
    out.reserve(utf8.size() / 400 + 1);   // a record line is 200-300 bytes, most ids appear twice
    QHash<SegmentIdKey, qsizetype> position;   // id -> index in `out` + 1
    position.reserve(utf8.size() / 400 + 1);
    qsizetype total = 0;
    forEachHistoryLine(utf8, [&](QByteArrayView line) {
        if (line.isEmpty())
            return;   // zero bytes; whitespace counts as content (and decodes to no records)
        std::optional<Segment::DecodedObjects> objects = Segment::decodableObjectsOfValidUtf8(line);
        if (!objects) {
            ++result.unreadable;
            result.unreadableLines.append(line.toByteArray());
            return;
        }
        if (objects->size() > 1)
            result.welded += objects->size();
        for (auto &object : *objects) {
            ++total;
            qsizetype &slot = position[SegmentIdKey{object.second.id}];
            if (slot == 0) {
                out.append(std::move(object.second));
                slot = out.size();
            } else {
                out[slot - 1] = std::move(object.second);
            }
        }
    });
    result.superseded = total - out.size();
    return result;
}

SegmentStore::HistoryRead SegmentStore::readHistory(const QString &path, FileAccess *files)
{
    if (!files)
        files = FileAccess::real();
    HistoryRead read;
    ReadError error;
    const std::optional<QByteArray> bytes = files->readFile(path, &error);
    if (!bytes) {
        if (error.missing)
            return read;
        read.status = HistoryRead::Status::unreadable;
        read.error = error.message;
        return read;
    }
    if (!QByteArrayView(*bytes).isValidUtf8()) {
        read.status = HistoryRead::Status::unreadable;
        read.error = QStringLiteral("not valid UTF-8");
        return read;
    }
    read.status = HistoryRead::Status::ok;
    read.history = loadHistory(*bytes);
    return read;
}

QList<Segment> SegmentStore::loadSegmentsFromFile(const QString &path)
{
    return loadFile(path).segments;
}

SegmentStore::LoadedHistory SegmentStore::loadFile(const QString &path)
{
    HistoryRead read = readHistory(path, m_files);
    switch (read.status) {
    case HistoryRead::Status::missing:
        m_unreadablePaths.remove(path);
        return {};
    case HistoryRead::Status::unreadable:
        STORE_LOG(QStringLiteral("Failed to read file: %1: %2").arg(path, read.error));
        m_unreadablePaths.insert(path);
        return {};
    case HistoryRead::Status::ok:
        m_unreadablePaths.remove(path);
        break;
    }
    if (read.history.welded > 0)
        STORE_LOG(QStringLiteral("Recovered %1 segments from welded lines in %2")
                      .arg(read.history.welded)
                      .arg(fileNameOf(path)));
    if (read.history.superseded > 0)
        m_uncompactedPaths.insert(path);
    return std::move(read.history);
}
