/*
 * Manages the per-day JSONL history files through an injected FileAccess layer. Reading decodes a
 * file into the latest record per id plus the lines that would not decode; writing either appends
 * one line or atomically rewrites the whole file, with those unreadable lines first and the
 * records after. Per-path sets tie the calls together: a failed write puts the path in both the
 * repair set and the uncompacted set, so the next appendLine hands it to the repair source, and
 * the next successful rewrite clears both sets. A failed load records the path as unreadable, so
 * rewrite copies the file aside before replacing it. Hygiene routines create and secure the data
 * directory, copy legacy files into an empty one, prune files past the retention horizon and trim
 * files to their unsent lines on sign-out.
 */
#include "history_files.h"

#include "auth_state.h"
#include "clock.h"
#include "config.h"
#include "history_lines.h"
#include "log.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

using FilePaths::fileNameOf;
using FilePaths::parentOf;

namespace {

// Used as days in both pruneAndSecureHistory and deleteHistoryExceptUnsent: a file dated before
// today minus this many days is removed by the first, and is removed unread by the second.
constexpr int kRetentionDays = 90;

// "x.jsonl": a name with the extension, not the hidden file ".jsonl".
bool hasJsonlExtension(const QString &name)
{
    // More than six characters, so ".jsonl" alone (six) fails while "a.jsonl" (seven) passes.
    return name.size() > 6 && name.endsWith(QLatin1String(".jsonl"));
}

QString join(const QString &dir, const QString &name) { return dir + QLatin1Char('/') + name; }

// ".processes-2025-03-14.jsonl.<random>.tmp" (or "..liveness.<random>.tmp"), as FileAccess::writeFileAtomically
// names its temporaries.
bool isInterruptedWriteTemporary(const QString &name)
{
    // Static, so it is compiled once; anchored at both ends, so only whole names match, with a
    // lowercase alphanumeric part before ".tmp".
    static const QRegularExpression pattern(
        QStringLiteral("^(\\.processes-[^/]*\\.jsonl|\\.\\.liveness)\\.[0-9a-z]+\\.tmp$"));
    return pattern.match(name).hasMatch();
}

} // namespace

// A null files pointer falls back to FileAccess::real(); auth may stay null, and then
// currentUserId yields nothing.
HistoryFiles::HistoryFiles(std::optional<QString> dataDirectoryOverride, AuthState *auth, FileAccess *files,
                           QObject *parent)
    : QObject(parent),
      m_files(files ? files : FileAccess::real()),
      m_dataDirectoryOverride(std::move(dataDirectoryOverride)),
      m_auth(auth)
{
}

std::optional<QString> HistoryFiles::currentUserId() const
{
    // Read at each call, so a change of signed-in user changes later paths without rebuilding this
    // object.
    return m_auth ? Config::safeUserId(m_auth->userId()) : std::nullopt;
}

QString HistoryFiles::userDataDirectory() const { return Config::dataDirectory(currentUserId()); }

QString HistoryFiles::dataDirectory() const
{
    // Only history file paths follow the override; the hygiene routines call userDataDirectory
    // directly.
    return m_dataDirectoryOverride ? *m_dataDirectoryOverride : userDataDirectory();
}

QString HistoryFiles::segmentsFilePath(const QString &dayKey) const
{
    // A day key "<day>" gives "<dataDirectory>/processes-<day>.jsonl", the name historyFileDate
    // parses back into a date.
    return dataDirectory() + QStringLiteral("/processes-") + dayKey + QStringLiteral(".jsonl");
}

void HistoryFiles::setRepairSource(std::function<bool(const QString &)> rewriteFromMemory)
{
    // appendLine consults this callback for paths needing repair and for missing files; it must
    // return true only when it wrote the file, otherwise appendLine carries on with a plain
    // append.
    m_repairSource = std::move(rewriteFromMemory);
}

// --- Writing ---------------------------------------------------------------------------------------------------

void HistoryFiles::rewrite(const QString &path, const QList<QByteArray> &unreadableLines, const QList<Segment> &segments)
{
    // A file that failed its last load is never overwritten without a copy; when the copy fails,
    // the write counts as failed, so the path stays marked for repair and a later rewrite tries
    // again.
    if (m_unreadable.contains(path) && !setAsideUnreadable(path)) {
        markWriteFailed(path, QStringLiteral("Cannot replace %1: it could not be read, and no copy of it could be kept")
                                  .arg(path));
        return;
    }
    const QString dir = parentOf(path);
    // A failure to create the directory is ignored here because writeFileAtomically then fails and
    // is reported through markWriteFailed.
    if (!dir.isEmpty() && !m_files->exists(dir))
        (void)m_files->makeDirectories(dir);
    QByteArray content;
    // Each unreadable line gets its line feed back, so the next load sees it again as an
    // unreadable line; this is how such lines survive every rewrite.
    for (const QByteArray &line : unreadableLines) {
        content.append(line);
        content.append('\n');
    }
    content.append(historyFileContent(segments));
    if (FileResult r = m_files->writeFileAtomically(path, content); !r) {
        // The file on disk is the old one and lacks what memory holds: the next rewrite must not be skipped.
        markWriteFailed(path, r.error);
        return;
    }
    // After a successful rewrite the file matches memory: it is no longer uncompacted or in need
    // of repair, and any save-failure episode ends.
    ++m_fileRewriteCount;
    m_uncompactedPaths.remove(path);
    m_pathsNeedingRepair.remove(path);
    secureFile(path);
    markSaved(path);
}

bool HistoryFiles::setAsideUnreadable(const QString &path)
{
    // A vanished file has nothing to keep; clearing the read error lets the rewrite go ahead.
    if (!m_files->exists(path)) {
        setReadError(path, {});
        return true;
    }
    // The path must end in ".jsonl" for the chop: "processes-<day>.jsonl" becomes
    // "processes-<day>.unreadable-<ms>.jsonl", and the millisecond stamp keeps the copies of
    // successive rewrites apart.
    QString aside = path;
    aside.chop(6);   // ".jsonl"
    aside += QStringLiteral(".unreadable-%1.jsonl").arg(Clock::nowMs());
    if (FileResult r = m_files->copyFile(path, aside); !r) {
        STORE_LOG(QStringLiteral("Failed to keep a copy of an unreadable file: %1").arg(r.error));
        return false;
    }
    qCInfo(lcStore).noquote()
        << QStringLiteral("[SegmentStore] Kept a copy of an unreadable history file before rewriting it: %1")
               .arg(fileNameOf(aside));
    // With the read error cleared, later rewrites of this path replace it directly instead of
    // copying it again.
    setReadError(path, {});
    return true;
}

void HistoryFiles::appendLine(const QByteArray &line, const QString &path, WhenMissing whenMissing)
{
    QByteArray text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.append('\n');
    // Counted before the outcome is known, including when the repair source writes the record or
    // the write fails.
    ++m_recordAppendCount;
    // An earlier write to this file failed; a list in memory holding its day (and this record) is the whole truth.
    if (m_pathsNeedingRepair.contains(path) && m_repairSource && m_repairSource(path))
        return;
    // Appending first and creating on "no such file" is "create when missing, else append" with one system call
    // less per record; the file layer also secures the file it appended to.
    const FileAccess::AppendResult r = m_files->appendWithTailCheck(path, text);
    // With rewriteFromMemory, a missing file is first offered to the repair source, which writes
    // the whole day including this record; only when it declines is the file created from this one
    // line.
    if (r.missing && whenMissing == WhenMissing::rewriteFromMemory && m_repairSource && m_repairSource(path))
        return;
    // Creation goes through an atomic write rather than an append, and it is then secured
    // explicitly, since the file layer's own securing applies only to appends.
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
        qCInfo(lcStore).noquote() << QStringLiteral("[SegmentStore] Repaired an unterminated history file before appending: %1")
                                 .arg(fileNameOf(path));
    // A failed append puts the path in the repair set, so the next appendLine to it offers the
    // repair source a whole rewrite first.
    if (!r.ok)
        markWriteFailed(path, r.error);
    else
        markSaved(path);
}

void HistoryFiles::setReadError(const QString &path, const QString &reason)
{
    // An unchanged reason emits nothing. An absent path reads as "", so clearing a path that was
    // never recorded returns here without a signal.
    if (m_unreadable.value(path) == reason)
        return;
    if (reason.isEmpty())
        m_unreadable.remove(path);
    else
        m_unreadable.insert(path, reason);
    Q_EMIT readErrorChanged(path);
}

void HistoryFiles::markForRewrite(const QString &path)
{
    // Only adds; the path leaves the set on a successful rewrite or markSynced.
    m_uncompactedPaths.insert(path);
}

void HistoryFiles::markWriteFailed(const QString &path, const QString &reason)
{
    STORE_LOG(QStringLiteral("Failed to write %1: %2").arg(path, reason));
    // Every failure marks the path for repair and for rewrite, even while an episode is already
    // running.
    m_pathsNeedingRepair.insert(path);
    markForRewrite(path);
    if (!m_saveError.isEmpty())
        return;   // one line per episode, not one per record
    // The first failure's reason is kept until markSaved; with the early return above,
    // saveErrorChanged fires once when an episode starts.
    m_saveError = reason;
    qCWarning(lcStore).noquote() << QStringLiteral("[SegmentStore] Cannot save the history: %1").arg(reason);
    Q_EMIT saveErrorChanged();
}

void HistoryFiles::markSaved(const QString &path)
{
    // A success outside an episode emits nothing, so the signal fires once at the end of each
    // episode.
    if (m_saveError.isEmpty())
        return;
    m_saveError.clear();
    qCInfo(lcStore).noquote() << QStringLiteral("[SegmentStore] Saving again: %1").arg(path);
    Q_EMIT saveErrorChanged();
}

QString HistoryFiles::saveErrorNotice() const
{
    // A fixed prefix followed by the stored reason, or an empty string while saving works.
    return m_saveError.isEmpty() ? QString() : QStringLiteral("Kelvora can't save your history: ") + m_saveError;
}

void HistoryFiles::purgeRecord(const QString &path, const QUuid &id)
{
    if (!m_files->exists(path))
        return;
    const auto bytes = m_files->readFile(path);
    if (!bytes || !QByteArrayView(*bytes).isValidUtf8())
        return;   // never rewrite what could not be read
    QByteArray out;
    out.reserve(bytes->size());
    bool removed = false;
    // Lines without the id, including lines that do not decode, are copied as they stand. A welded
    // line holding the id is split, and its other objects are each written on their own line.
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
    // If no line held the id, the file is left untouched. A failed rewrite below is only logged:
    // it does not mark the path for repair or start a save-failure episode.
    if (!removed)
        return;
    if (FileResult r = m_files->writeFileAtomically(path, out); !r) {
        STORE_LOG(QStringLiteral("Failed to rewrite file: %1").arg(r.error));
        return;
    }
    ++m_fileRewriteCount;
    secureFile(path);
}

void HistoryFiles::markSynced(const QString &path, const QSet<QUuid> &ids)
{
    if (ids.isEmpty())
        return;
    // Going through readHistory makes the rewrite a compaction too: superseded records are
    // dropped, which is why a successful write removes the path from the uncompacted set.
    HistoryRead read = readHistory(path, m_files);
    if (read.status != HistoryRead::Status::ok) {
        if (read.status == HistoryRead::Status::unreadable)
            STORE_LOG(QStringLiteral("Failed to read file: %1: %2").arg(path, read.error));
        return;   // never rewrite what could not be read
    }
    int marked = 0;
    for (Segment &s : read.history.segments) {
        if (ids.contains(s.id)) {
            s.markSynced();
            ++marked;
        }
    }
    // When none of the ids is in the file, nothing is rewritten.
    if (marked == 0)
        return;
    QByteArray content;
    for (const QByteArray &line : std::as_const(read.history.unreadableLines)) {
        content.append(line);
        content.append('\n');
    }
    content.append(historyFileContent(read.history.segments));
    if (FileResult r = m_files->writeFileAtomically(path, content); !r) {
        STORE_LOG(QStringLiteral("Failed to rewrite file: %1").arg(r.error));
        return;
    }
    ++m_fileRewriteCount;
    m_uncompactedPaths.remove(path);
    secureFile(path);
    qCDebug(lcStore).noquote() << QStringLiteral("Marked %1 segments synced in %2").arg(marked).arg(FilePaths::fileNameOf(path));
}

bool HistoryFiles::applyPermissions(unsigned mode, const QString &path)
{
    // A failure is logged and reported as false; securing never blocks the write it follows.
    if (FileResult r = m_files->setPermissions(path, mode); !r) {
        STORE_LOG(QStringLiteral("Failed to set permissions: %1").arg(r.error));
        return false;
    }
    return true;
}

QByteArray HistoryFiles::historyFileContent(const QList<Segment> &segments)
{
    QByteArray out;
    // Reserves about 200 bytes per record up front.
    out.reserve(segments.size() * 200);
    for (const Segment &s : segments) {
        // Segments for which toJSONLine gives nothing are left out, so the text may hold fewer
        // lines than there are segments.
        if (const std::optional<QByteArray> line = s.toJSONLine()) {
            out.append(*line);
            out.append('\n');
        }
    }
    return out;
}

QList<Segment> HistoryFiles::latestRecordPerId(const QList<Segment> &segments)
{
    QList<Segment> out;
    out.reserve(segments.size());
    // Storing index + 1 lets the default-inserted 0 mean "not seen yet", with a single hash
    // lookup. For the ids A, B, A: A takes slot 1, B takes slot 2, and the second A overwrites
    // out[0], giving [A (second), B].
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

QList<QByteArrayView> HistoryFiles::historyLines(QByteArrayView utf8)
{
    QList<QByteArrayView> lines;
    // Reserves a guess of one line per 128 bytes.
    lines.reserve(utf8.size() / 128 + 1);
    forEachHistoryLine(utf8, [&](QByteArrayView line) { lines.append(line); });
    return lines;
}

HistoryFiles::LoadedHistory HistoryFiles::loadHistory(QByteArrayView utf8)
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
        // This decoder relies on the caller having checked UTF-8 validity, which readHistory does.
        std::optional<Segment::DecodedObjects> objects = Segment::decodableObjectsOfValidUtf8(line);
        if (!objects) {
            ++result.unreadable;
            result.unreadableLines.append(line.toByteArray());
            return;
        }
        // A line holding several objects adds all of them: a line with two objects adds 2, and a
        // line with one adds 0.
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
    // Decoded objects minus distinct ids: five objects over three ids gives 2.
    result.superseded = total - out.size();
    return result;
}

HistoryFiles::HistoryRead HistoryFiles::readHistory(const QString &path, FileAccess *files)
{
    if (!files)
        files = FileAccess::real();
    HistoryRead read;
    ReadError error;
    const std::optional<QByteArray> bytes = files->readFile(path, &error);
    if (!bytes) {
        // Nothing at the path is not an error: the status stays missing and the history stays
        // empty.
        if (error.missing)
            return read;
        read.status = HistoryRead::Status::unreadable;
        read.error = error.message;
        return read;
    }
    // Checked here because loadHistory requires valid UTF-8.
    if (!QByteArrayView(*bytes).isValidUtf8()) {
        read.status = HistoryRead::Status::unreadable;
        read.error = QStringLiteral("not valid UTF-8");
        return read;
    }
    read.status = HistoryRead::Status::ok;
    read.history = loadHistory(*bytes);
    return read;
}

HistoryFiles::LoadedHistory HistoryFiles::load(const QString &path)
{
    HistoryRead read = readHistory(path, m_files);
    switch (read.status) {
    case HistoryRead::Status::missing:
        // A missing file clears any earlier read error, so a later rewrite does not try to copy a
        // file that is not there.
        setReadError(path, {});
        return {};
    case HistoryRead::Status::unreadable:
        STORE_LOG(QStringLiteral("Failed to read file: %1: %2").arg(path, read.error));
        // The stored reason makes the next rewrite of this path keep a copy first.
        setReadError(path, read.error);
        return {};
    case HistoryRead::Status::ok:
        setReadError(path, {});
        break;
    }
    if (read.history.welded > 0)
        STORE_LOG(QStringLiteral("Recovered %1 segments from welded lines in %2")
                      .arg(read.history.welded)
                      .arg(fileNameOf(path)));
    // Superseded records mark the path so that the next rewrite compacts it.
    if (read.history.superseded > 0)
        m_uncompactedPaths.insert(path);
    return std::move(read.history);
}

// --- Hygiene ---------------------------------------------------------------------------------------------------

void HistoryFiles::ensureDataDirectoryExists()
{
    // Always the user's directory, never the override.
    const QString dir = userDataDirectory();
    if (!m_files->exists(dir)) {
        if (FileResult r = m_files->makeDirectories(dir); r)
            STORE_LOG(QStringLiteral("Created data directory: %1").arg(dir));
        else
            STORE_LOG(QStringLiteral("Failed to create data directory: %1").arg(r.error));
    }
    // Secured even when creation failed; applyPermissions then logs the error.
    secureDirectory(dir);
    // Runs after the directory is ensured, so the target can be listed.
    migrateLegacyDataIfNeeded();
}

void HistoryFiles::migrateLegacyDataIfNeeded()
{
    const std::optional<QString> user = currentUserId();
    if (!user)
        return;
    const QString legacy = join(Config::legacyBaseDirectory(), *user);
    const QString target = userDataDirectory();
    if (!m_files->exists(legacy))
        return;
    // A target that cannot be listed counts as empty, so migration still proceeds.
    if (!m_files->listDirectory(target, true).value_or(QStringList()).isEmpty())
        return;   // migration happens only into an empty directory
    QString error;
    const std::optional<QStringList> entries = m_files->listDirectory(legacy, false, &error);
    if (!entries) {
        STORE_LOG(QStringLiteral("Failed to migrate legacy data: %1").arg(error));
        return;
    }
    // Only non-hidden ".jsonl" files are copied, and existing destinations are skipped. The first
    // failed copy stops the loop, leaving earlier copies in place, and legacy files are never
    // removed.
    for (const QString &name : *entries) {
        if (!hasJsonlExtension(name))
            continue;
        const QString destination = join(target, name);
        if (m_files->exists(destination))
            continue;
        if (FileResult r = m_files->copyFile(join(legacy, name), destination); !r) {
            STORE_LOG(QStringLiteral("Failed to migrate legacy data: %1").arg(r.error));
            return;
        }
    }
    STORE_LOG(QStringLiteral("Migrated legacy data from: %1").arg(legacy));
}

std::optional<QDate> HistoryFiles::historyFileDate(const QString &fileName) const
{
    // The stem ends before the last dot: "processes-<day>.jsonl" gives "processes-<day>". When the
    // only dot is the first character, or there is none, the whole name is used.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    static const QString prefix = QStringLiteral("processes-");
    if (!stem.startsWith(prefix))
        return std::nullopt;
    return Config::parseDayKey(stem.mid(prefix.size()));
}

bool HistoryFiles::isPastRetentionHorizon(const QString &fileName) const
{
    // Today is taken in local time.
    const QDate today = Clock::now().toLocalTime().date();
    const QDate horizon = today.addDays(-kRetentionDays);
    // If the horizon date is invalid, no file counts as past it.
    if (!horizon.isValid())
        return false;
    const std::optional<QDate> date = historyFileDate(fileName);
    // A name that yields no date is never past the horizon, so such files are kept.
    return date && *date < horizon;
}

void HistoryFiles::pruneAndSecureHistory()
{
    const QString dir = userDataDirectory();
    const std::optional<QStringList> all = m_files->listDirectory(dir, true);
    if (!all)
        return;
    // Recorded once the listing succeeds, whether or not anything is pruned.
    m_lastPrunedDayKey = Config::todayString();
    int deleted = 0;
    int temporaries = 0;
    for (const QString &name : *all) {
        if (name.startsWith(QLatin1Char('.'))) {
            // The temporary of an atomic write that a crash cut short; the file it was to replace is intact.
            if (isInterruptedWriteTemporary(name) && m_files->remove(join(dir, name)))
                ++temporaries;
            continue;   // hidden entries are otherwise left alone
        }
        if (!hasJsonlExtension(name))
            continue;
        const QString path = join(dir, name);
        // A file whose removal failed falls through and is secured like a kept file.
        if (isPastRetentionHorizon(name)) {
            if (FileResult r = m_files->remove(path); r) {
                ++deleted;
                continue;
            } else {
                STORE_LOG(QStringLiteral("Failed to prune %1: %2").arg(name, r.error));
            }
        }
        secureFile(path);
    }
    if (deleted > 0)
        STORE_LOG(QStringLiteral("Pruned %1 history files older than %2 days").arg(deleted).arg(kRetentionDays));
    if (temporaries > 0)
        STORE_LOG(QStringLiteral("Removed %1 temporary files left by interrupted writes").arg(temporaries));
}

QStringList HistoryFiles::currentUserHistoryDirectories() const
{
    // Without a user there are no directories, so deleteHistoryExceptUnsent returns at once.
    const std::optional<QString> user = currentUserId();
    if (!user)
        return {};
    return {join(Config::appSupportBaseDirectory(), *user), join(Config::legacyBaseDirectory(), *user)};
}

void HistoryFiles::deleteHistoryExceptUnsent(const QStringList &directories)
{
    if (directories.isEmpty())
        return;
    int keptEntries = 0;
    int keptFiles = 0;
    int deletedFiles = 0;
    int unreadableFiles = 0;
    for (const QString &dir : directories) {
        if (!m_files->exists(dir))
            continue;
        const std::optional<QStringList> entries = m_files->listDirectory(dir, false);
        if (!entries)
            continue;
        for (const QString &name : *entries) {
            if (!hasJsonlExtension(name))
                continue;
            const QString path = join(dir, name);
            QList<QByteArray> keep;
            // Files past the horizon are not read: keep stays empty, so they are deleted whatever
            // they hold.
            if (!isPastRetentionHorizon(name)) {
                std::optional<QList<QByteArray>> lines = unsentLines(path, m_files);
                // An unreadable file within the horizon is left as it is and counted.
                if (!lines) {
                    STORE_LOG(QStringLiteral("Failed to read history file while trimming: %1").arg(name));
                    ++unreadableFiles;
                    continue;
                }
                keep = std::move(*lines);
            }
            // The kept lines are joined with line feeds and the last one is terminated too, so a
            // later append starts on a fresh line.
            if (!keep.isEmpty()) {
                QByteArray content = keep.join('\n');
                content.append('\n');
                if (FileResult r = m_files->writeFileAtomically(path, content); r) {
                    secureFile(path);
                    keptEntries += static_cast<int>(keep.size());
                    ++keptFiles;
                } else {
                    STORE_LOG(QStringLiteral("Failed to trim history file: %1").arg(r.error));
                }
            } else if (FileResult r = m_files->remove(path); r) {
                ++deletedFiles;
            } else {
                STORE_LOG(QStringLiteral("Failed to delete history file: %1").arg(r.error));
            }
        }
        // After the trim, a directory still listing any name ending in ".jsonl" is secured;
        // otherwise it is removed, and a removal that fails because other entries remain is only
        // logged.
        const QStringList remaining = m_files->listDirectory(dir, true).value_or(QStringList());
        const bool holdsHistory = std::any_of(remaining.begin(), remaining.end(), [](const QString &name) {
            return name.endsWith(QLatin1String(".jsonl"));
        });
        if (holdsHistory) {
            secureDirectory(dir);
        } else if (FileResult r = m_files->remove(dir); r) {
            STORE_LOG(QStringLiteral("Removed empty history directory on logout: %1").arg(dir));
        } else {
            STORE_LOG(QStringLiteral("Failed to remove empty history directory: %1").arg(r.error));
        }
    }
    qCInfo(lcStore).noquote() << QStringLiteral("[SegmentStore] Sign-out history trim — kept %1 unlogged entries in %2 "
                                        "file(s), deleted %3 fully-logged file(s), left %4 unreadable file(s) alone")
                             .arg(keptEntries)
                             .arg(keptFiles)
                             .arg(deletedFiles)
                             .arg(unreadableFiles);
}

std::optional<QList<QByteArray>> HistoryFiles::unsentLines(const QString &path, FileAccess *files)
{
    if (!files)
        files = FileAccess::real();
    const std::optional<QByteArray> bytes = files->readFile(path);
    if (!bytes || !QByteArrayView(*bytes).isValidUtf8())
        return std::nullopt;
    // One entry per undecodable line or per decoded object, in file order; the views point into
    // bytes, which outlives them.
    struct Entry
    {
        bool unreadable = false;
        QByteArrayView text;   // the whole line, or one object's text
        bool synced = false;
        QUuid id;
    };
    QList<Entry> entries;
    QHash<SegmentIdKey, qsizetype> latest;
    for (QByteArrayView line : historyLines(*bytes)) {
        if (line.isEmpty())
            continue;
        const auto objects = Segment::decodableObjects(line);
        if (!objects) {
            entries.append(Entry{true, line, false, {}});
            continue;
        }
        for (const auto &[text, segment] : *objects) {
            // insert overwrites, so after the loop `latest` holds the index of each id's last
            // object.
            latest.insert(SegmentIdKey{segment.id}, entries.size());
            entries.append(Entry{false, text, segment.isSynced(), segment.id});
        }
    }
    QList<QByteArray> out;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry &e = entries.at(i);
        // Unreadable lines are tested first, so their empty id is never looked up. A(unsynced)
        // then A(synced) keeps nothing for A; A(synced) then A(unsynced) keeps the second text
        // only.
        if (e.unreadable || (latest.value(SegmentIdKey{e.id}) == i && !e.synced))
            out.append(e.text.toByteArray());
    }
    return out;
}
