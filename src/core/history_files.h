#pragma once
// HistoryFiles: the daily history files "processes-yyyy-MM-dd.jsonl" of the signed-in person. Reading (the one way
// a history file is loaded), writing (appends, whole rewrites, the copy kept of an unreadable file, permissions),
// the repair of a file after a failed write and the save-failure episode, and the hygiene of the folder (data
// directory, legacy migration, pruning, the sign-out trim). It knows files and records, not which day is shown
// or recorded: the segment store decides that.
#include "file_access.h"
#include "segment.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class AuthState;

class HistoryFiles : public QObject
{
    Q_OBJECT
public:
    // dataDirectoryOverride: replaces the user's data directory for history file paths (not for the hygiene:
    // directory setup, migration, pruning and the sign-out trim always work on the user's data directory).
    // auth: its user id, read at every use, names the data directory (null or no safe id: the base folder).
    // files: the file layer (not owned); null = the real file system.
    HistoryFiles(std::optional<QString> dataDirectoryOverride, AuthState *auth, FileAccess *files,
                 QObject *parent = nullptr);

    // ---- Reading
    // The one way a history file is read (the store, `kelvora history`, tests, the benchmark).
    struct LoadedHistory
    {
        QList<Segment> segments;    // latest record per id, in order of first appearance
        qsizetype superseded = 0;   // records dropped because a later line had the same id
        qsizetype welded = 0;       // records recovered from lines holding more than one object
        qsizetype unreadable = 0;   // non-empty lines that yielded no record
        QList<QByteArray> unreadableLines;   // those lines as they stand, kept by every rewrite of the file
    };
    // Splits at every Unicode line break (LF, VT, FF, CR, NEL, LS, PS; CR LF gives an empty piece between) and
    // decodes each non-empty piece with Segment::decodableObjects. The bytes must be valid UTF-8 (see readHistory);
    // a byte-order mark at the very start is skipped.
    [[nodiscard]] static LoadedHistory loadHistory(QByteArrayView utf8);
    // The pieces between line breaks (as above), empty ones included; views into `utf8`.
    [[nodiscard]] static QList<QByteArrayView> historyLines(QByteArrayView utf8);
    struct HistoryRead
    {
        enum class Status { missing, ok, unreadable };
        Status status = Status::missing;
        LoadedHistory history;
        QString error;   // with unreadable: why ("Permission denied", "not a regular file", "not valid UTF-8", …)
    };
    // Reads and loads one file: missing (nothing at the path), unreadable (anything else that keeps it from being
    // read: no permission, a symlink loop, a FIFO or device, too large, not valid UTF-8), or its records.
    [[nodiscard]] static HistoryRead readHistory(const QString &path, FileAccess *files = nullptr);
    // Compaction halves: latest record per id (order of first appearance, content of the last), and the file text
    // a rewrite writes (one line per record, each ending in "\n"; empty for no records).
    [[nodiscard]] static QList<Segment> latestRecordPerId(const QList<Segment> &segments);
    [[nodiscard]] static QByteArray historyFileContent(const QList<Segment> &segments);
    // The lines of one file that must survive a sign-out: unreadable lines as they were, and the latest object text
    // of every id whose latest record is not synced. nullopt when the file cannot be read (or is not UTF-8).
    [[nodiscard]] static std::optional<QList<QByteArray>> unsentLines(const QString &path, FileAccess *files = nullptr);

    // One file as the store keeps it: a file that cannot be read is remembered (a later rewrite keeps a copy of
    // it first), one holding superseded records is noted for compaction.
    [[nodiscard]] LoadedHistory load(const QString &path);

    // ---- Where
    [[nodiscard]] FileAccess &access() const { return *m_files; }
    // Where history file paths point: the override, or userDataDirectory().
    [[nodiscard]] QString dataDirectory() const;
    // The user's safe id from auth, if any, and their data directory (Config::dataDirectory).
    [[nodiscard]] std::optional<QString> currentUserId() const;
    [[nodiscard]] QString userDataDirectory() const;
    [[nodiscard]] QString segmentsFilePath(const QString &dayKey) const;

    // ---- Writing
    // Appends one record line, creating the file when missing (repairing a missing final line feed first). A file
    // whose last write failed is handed to the repair source instead, when it can rewrite it from memory.
    // whenMissing: a missing file is created with the line, or rewritten whole by the repair source when it can.
    enum class WhenMissing { create, rewriteFromMemory };
    void appendLine(const QByteArray &line, const QString &path, WhenMissing whenMissing = WhenMissing::create);
    // Who can rewrite a file whole from the records in memory; true when it did.
    void setRepairSource(std::function<bool(const QString &path)> rewriteFromMemory);
    // Replaces a day's file by these records, after the lines that yielded none.
    void rewrite(const QString &path, const QList<QByteArray> &unreadableLines, const QList<Segment> &segments);
    // The file holds superseded records: the next rewrite compacts it.
    void markForRewrite(const QString &path);
    [[nodiscard]] bool needsRepair(const QString &path) const { return m_pathsNeedingRepair.contains(path); }
    // Why the file could not be read at its last load ("" when it could, or was not there).
    [[nodiscard]] QString readError(const QString &path) const { return m_unreadable.value(path); }
    // Removes every record of `id` from a file, keeping all other lines.
    void purgeRecord(const QString &path, const QUuid &id);
    // Marks the listed records of a file logged now, rewriting it; a file that cannot be read is left as it is.
    void markSynced(const QString &path, const QSet<QUuid> &ids);
    bool secureFile(const QString &path) { return applyPermissions(0600, path); }
    bool secureDirectory(const QString &path) { return applyPermissions(0700, path); }

    // Saving. Empty while writes succeed; from the first failed write of the history until the next successful
    // one, why it failed (naming the file).
    [[nodiscard]] const QString &saveError() const { return m_saveError; }
    // The desktop notification's text for the current save error; empty while saving works.
    [[nodiscard]] QString saveErrorNotice() const;

    // ---- Hygiene
    void ensureDataDirectoryExists();
    void migrateLegacyDataIfNeeded();
    void pruneAndSecureHistory();
    [[nodiscard]] QStringList currentUserHistoryDirectories() const;
    void deleteHistoryExceptUnsent(const QStringList &directories);

    // Bookkeeping.
    [[nodiscard]] int fileRewriteCount() const { return m_fileRewriteCount; }
    [[nodiscard]] int recordAppendCount() const { return m_recordAppendCount; }
    [[nodiscard]] const QSet<QString> &uncompactedPaths() const { return m_uncompactedPaths; }
    [[nodiscard]] const std::optional<QString> &lastPrunedDayKey() const { return m_lastPrunedDayKey; }

Q_SIGNALS:
    void saveErrorChanged();
    void readErrorChanged(const QString &path);

private:
    // Before a file is replaced although it could not be read: a copy named
    // "processes-<day>.unreadable-<ms>.jsonl" (never pruned by age, never loaded as a day). False when that failed.
    bool setAsideUnreadable(const QString &path);
    // A write of the history failed (reason names the file): the file needs repair, and a save-failure episode
    // starts unless one is under way. markSaved ends an episode.
    void markWriteFailed(const QString &path, const QString &reason);
    void markSaved(const QString &path);
    void setReadError(const QString &path, const QString &reason);
    bool applyPermissions(unsigned mode, const QString &path);
    [[nodiscard]] std::optional<QDate> historyFileDate(const QString &fileName) const;
    [[nodiscard]] bool isPastRetentionHorizon(const QString &fileName) const;

    FileAccess *m_files;
    std::optional<QString> m_dataDirectoryOverride;
    AuthState *m_auth = nullptr;
    std::function<bool(const QString &)> m_repairSource;
    QSet<QString> m_uncompactedPaths;
    // Files whose last write failed (create, append or rewrite): they lack something memory holds, so the next write
    // to such a file is a whole rewrite rather than an append.
    QSet<QString> m_pathsNeedingRepair;
    // Files whose last load failed (unreadable, not UTF-8), with why: a rewrite first keeps a copy instead of
    // replacing them.
    QHash<QString, QString> m_unreadable;
    int m_fileRewriteCount = 0;
    int m_recordAppendCount = 0;
    std::optional<QString> m_lastPrunedDayKey;
    QString m_saveError;
};
