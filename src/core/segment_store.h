#pragma once
// SegmentStore: the segments of the day on display, the open segment being recorded, and the daily history files
// "processes-yyyy-MM-dd.jsonl" (one history line per record, see segment.h).
//
//   segment_store.cpp          open/close, day selection and loading of the list, notification
//   segment_store_files.cpp    writing records into the day files
//   segment_store_hygiene.cpp  orphan recovery, the startup sequence, sign-in/out
//   segment_store_sync.cpp     reconciliation with the server
//
// The files themselves (reading, writing, repair, save failures, hygiene) are HistoryFiles'; the open segment, the
// liveness mark and the watch on the wall clock are the Recorder's. The store composes them with the day on display
// and decides where each record goes.
//
// Everything runs on the main thread. Observers: `segmentsChanged` / `selectedDateChanged` fire whenever the
// property is assigned; notifyChange() additionally schedules (always queued, never inline) one task that emits
// `segmentsChanged` ("the observable object changed") and then `didChange` ("SegmentStoreDidChange").
//
// The list `segments` always mirrors one day's file (a DayView); every rewrite of "the selected day's file" writes
// the list into the file of the day it belongs to, never into another day's file (see rewriteFile). That keeps
// midnight crossings right whether the day before or the new day is selected.
//
// Recording does not depend on the day on display: it goes to today's file whichever day is shown. While another
// day is displayed the store keeps today's records in a DayView of their own, so an update of the open segment, a
// repair after a failed write and a midnight crossing work there as they do in the displayed list.
#include "day_view.h"
#include "file_access.h"
#include "history_files.h"
#include "recorder.h"
#include "segment.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

class AuthState;

class SegmentStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<Segment> segments READ segments NOTIFY segmentsChanged)
    Q_PROPERTY(QDateTime selectedDate READ selectedDate WRITE setSelectedDate NOTIFY selectedDateChanged)
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)

public:
    // dataDirectoryOverride: replaces the user's data directory for history file paths (not for the hygiene below:
    // directory setup, migration, pruning and the sign-out trim always work on the user's data directory).
    // isSignedIn: asked before a segment is opened and by pruneHistoryIfDayChanged().
    // auth: its user id, read at every use, names the data directory, which so follows sign-in and sign-out at once
    // (without an auth or a safe user id, as when signed out, it is the base folder). The store observes its
    // authStateChanged signal and, when someone is signed in, runs the startup sequence (ensureDataDirectoryExists,
    // pruneAndSecureHistory, loadToday, recoverOrphanOpenSegments).
    // files: the file layer (not owned); null = the real file system.
    SegmentStore(std::optional<QString> dataDirectoryOverride, std::function<bool()> isSignedIn,
                 AuthState *auth = nullptr, FileAccess *files = nullptr, QObject *parent = nullptr);
    ~SegmentStore() override;


    // Application names that are recorded but never logged (reconciliation drops them).
    [[nodiscard]] static const QSet<QString> &excludedSystemProcesses();

    // Observable state.
    [[nodiscard]] const QList<Segment> &segments() const { return m_view.segments; }
    [[nodiscard]] QDateTime selectedDate() const { return m_selectedDate; }
    // Another calendar day than before: that day is loaded (loadSegments); a time within the same day: nothing more.
    void setSelectedDate(const QDateTime &date);
    [[nodiscard]] const std::optional<Segment> &currentOpenSegment() const { return m_recorder.openSegment(); }
    [[nodiscard]] bool isViewingToday() const;
    [[nodiscard]] QString displayDateString() const;   // "Today" or "Mar 14, 2025"

    // Recording (process tracker, idle tracker).
    // Whether someone is signed in, so that recording may write: the one answer the trackers and the session ask.
    [[nodiscard]] bool canRecord() const { return m_isSignedIn && m_isSignedIn(); }
    // Closes the current segment (no midnight split) and opens a new one in today's file, whichever day is displayed
    // (the displayed list shows it when that day is today); silently refused when signed out.
    void startSegment(const QString &appName, const QString &windowTitle, SegmentType type);
    // Closes the current segment at now, splitting it into day pieces when it crossed midnight. Not gated by sign-in.
    // When the wall clock was set meanwhile, "now" is the segment's own clock (its start plus the real time since).
    void closeCurrentSegment();

    // Day selection and loading.
    void loadSegments(const QDateTime &date);
    void goToToday();
    void loadToday();
    // Another day's records without touching segments, selectedDate or the open segment.
    [[nodiscard]] QList<Segment> peekSegments(const QDateTime &date);
    [[nodiscard]] QString segmentsFilePath(const QDateTime &date) const;
    [[nodiscard]] QString segmentsFilePath(const QString &dayKey) const;
    [[nodiscard]] QList<Segment> loadSegmentsFromFile(const QString &path);

    // Reading history files (HistoryFiles).
    using LoadedHistory = HistoryFiles::LoadedHistory;
    using HistoryRead = HistoryFiles::HistoryRead;
    [[nodiscard]] static LoadedHistory loadHistory(QByteArrayView utf8) { return HistoryFiles::loadHistory(utf8); }
    [[nodiscard]] static QList<QByteArrayView> historyLines(QByteArrayView utf8)
    {
        return HistoryFiles::historyLines(utf8);
    }
    [[nodiscard]] static HistoryRead readHistory(const QString &path, FileAccess *files = nullptr)
    {
        return HistoryFiles::readHistory(path, files);
    }
    [[nodiscard]] static QList<Segment> latestRecordPerId(const QList<Segment> &segments)
    {
        return HistoryFiles::latestRecordPerId(segments);
    }
    [[nodiscard]] static QByteArray historyFileContent(const QList<Segment> &segments)
    {
        return HistoryFiles::historyFileContent(segments);
    }

    // Recovery and hygiene (segment_store_hygiene.cpp).
    void recoverOrphanOpenSegments();
    void ensureDataDirectoryExists() { m_history.ensureDataDirectoryExists(); }
    void migrateLegacyDataIfNeeded() { m_history.migrateLegacyDataIfNeeded(); }
    void pruneAndSecureHistory() { m_history.pruneAndSecureHistory(); }
    void pruneHistoryIfDayChanged();
    // The "AuthStateChanged" observer: reads the user's directories at once, does the rest queued on this object.
    void handleAuthStateChanged(const QString &action, const QString &reason);
    void deleteHistoryExceptUnsent(const QStringList &directories) { m_history.deleteHistoryExceptUnsent(directories); }
    [[nodiscard]] static std::optional<QList<QByteArray>> unsentLines(const QString &path, FileAccess *files = nullptr)
    {
        return HistoryFiles::unsentLines(path, files);
    }

    // Saving. Empty while writes succeed; from the first failed write of the history until the next successful
    // one, why it failed (naming the file). Nothing recorded meanwhile is lost while the process lives: the list in
    // memory holds it, and the next write to that day's file is a whole rewrite.
    [[nodiscard]] const QString &saveError() const { return m_history.saveError(); }
    // Why today's history file could not be read when it was loaded ("cannot read <path>: larger than 64 MiB"),
    // "" when it could: what is shown for today is then not all of today.
    [[nodiscard]] QString todayReadError() const;
    // What the popover says about the history: the current save error's notice, else that today's file cannot be
    // read; empty while all is well. saveErrorChanged announces a change of either.
    [[nodiscard]] QString saveErrorNotice() const;
    // Rewrites the liveness mark for the open segment (liveness_mark.h); the recorder's timer calls it every
    // interval while a segment is open.
    void writeLivenessMark() { m_recorder.writeLivenessMark(); }

    // Bookkeeping.
    [[nodiscard]] int fileRewriteCount() const { return m_history.fileRewriteCount(); }
    [[nodiscard]] int recordAppendCount() const { return m_history.recordAppendCount(); }
    [[nodiscard]] const QSet<QString> &uncompactedPaths() const { return m_history.uncompactedPaths(); }
    [[nodiscard]] const std::optional<QString> &lastPrunedDayKey() const { return m_history.lastPrunedDayKey(); }

    // ==== BEGIN Server reconciliation (segment_store_sync.cpp)
    // What is still to be logged (closed, not synced) and what is logged, in list order.
    [[nodiscard]] QList<Segment> pendingSegments() const;
    [[nodiscard]] QList<Segment> syncedSegments() const;
    // Marks the listed segments of the selected day as logged now (again, when already synced); other ids are ignored.
    void markSegmentsSynced(const QSet<QUuid> &ids);
    // The same for any day ("yyyy-MM-dd"): the list when it holds that day, else the day's file, rewritten in place
    // (a file that cannot be read is left as it is).
    void markSegmentsSynced(const QString &dayKey, const QSet<QUuid> &ids);
    // The displayed list was read from that day's file ("yyyy-MM-dd") and mirrors it.
    [[nodiscard]] bool holdsDay(const QString &dayKey) const;
    // A day's records: the list in memory when one holds that day (the displayed one, or today's while recording
    // goes on behind another day), else the day's file.
    [[nodiscard]] QList<Segment> segmentsOfDay(const QString &dayKey);
    void markSegmentUnsynced(const QUuid &id);
    // Makes the selected day agree with the server: logged there = synced here, otherwise pending; a synced segment
    // the server no longer knows becomes pending; an excluded-application segment the server does not know is
    // dropped. Pending time is never dropped. allServerIds = nullopt: every id counts as known. Ids are compared in
    // lower case. Returns the number of changes.
    int syncWithServer(const QSet<QString> &serverLoggedIds, const std::optional<QSet<QString>> &allServerIds);
    // One record of the server's answer for the day, as the service layer hands it over.
    struct ServerSegmentState
    {
        QString id;
        bool logged = false;
    };
    // The server's complete answer for the day: every id it returned is known, the logged ones are logged.
    int syncWithServer(const QList<ServerSegmentState> &serverSegments);
    // What may be uploaded: pending, not an excluded application, not a ghost; input order kept.
    [[nodiscard]] static QList<Segment> loggableBatch(const QList<Segment> &segments,
                                                      const std::optional<QUuid> &currentOpenId);
    // ==== END Server reconciliation

Q_SIGNALS:
    void segmentsChanged();
    void selectedDateChanged();
    // "SegmentStoreDidChange": always emitted from a queued call, right after a queued segmentsChanged().
    void didChange();
    void saveErrorChanged();
    // The wall clock was set while recording: the open segment ended where its own clock stood and the next one
    // started at the new time. dayChanged: today is another day than the one the ended segment belongs to, as after
    // a midnight.
    void wallClockSet(bool dayChanged);

private:
    [[nodiscard]] QString dayKeyOf(const QDateTime &date) const;

    // Assigning the list (emits segmentsChanged).
    void setSegments(QList<Segment> segments);
    void replaceSegmentAt(qsizetype index, const Segment &segment);

    // The day in memory holding `dayKey`: the displayed one or today's (nullptr when neither does).
    [[nodiscard]] DayView *dayHolding(const QString &dayKey);
    [[nodiscard]] DayView *dayOfPath(const QString &path);
    // Where a record of `dayKey` being recorded lives in memory: the displayed day when it is that day, otherwise
    // the store's own copy of it (read from its file the first time).
    [[nodiscard]] DayView &recordingDayOf(const QString &dayKey);
    // Emits segmentsChanged when `day` is the displayed one.
    void dayChanged(const DayView &day);

    void append(const Segment &segment);
    void updateSegment(const Segment &segment);
    void appendSegmentToDateFile(const Segment &segment);
    void handleMidnightCrossingSegment(const Segment &segment);
    // Writes `segments` over the file of the day the list belongs to. When `date` names another day than the list's,
    // the list is still written to its own day's file (writing one day's records into another day's file would lose
    // that day's history); a diagnostic line says so.
    void rewriteFile(const QDateTime &date);
    void rewriteListFile() { rewriteDay(m_view); }
    void rewriteDay(DayView &day);
    void loadListOf(const QString &dayKey);
    void loadDay(DayView &day, const QString &dayKey);
    void appendLine(const QByteArray &line, const QString &path);
    void refreshCurrentOpenSegmentFromMemory();
    void notifyChange();
    // The closed segment and the next, both of one day held in memory, written with one append (one open of the
    // file per switch). False when that does not apply (nothing written then).
    bool recordSwitch(const Segment &previous, const Segment &next);
    void restartAfterClockSet();

    // Hygiene helpers.
    void runStartupSequence();

    DayView m_view;    // the day on display: `segments`
    DayView m_today;   // today's records while another day is displayed; not loaded otherwise
    QDateTime m_selectedDate;
    HistoryFiles m_history;
    Recorder m_recorder;
    std::function<bool()> m_isSignedIn;
    AuthState *m_auth = nullptr;
};
