// SegmentStore: orphan recovery, the startup sequence, the daily pruning while signed in, and sign-in and
// sign-out.
#include "segment_store.h"

#include "auth_state.h"
#include "clock.h"
#include "config.h"
#include "liveness_mark.h"
#include "log.h"

#include <QThread>

void SegmentStore::runStartupSequence()
{
    ensureDataDirectoryExists();
    pruneAndSecureHistory();
    loadToday();
    recoverOrphanOpenSegments();
}

void SegmentStore::recoverOrphanOpenSegments()
{
    const std::optional<QUuid> currentId =
        currentOpenSegment() ? std::optional<QUuid>(currentOpenSegment()->id) : std::nullopt;
    QList<Segment> list;
    list.reserve(m_view.segments.size());
    bool changed = false;
    const qint64 now = Clock::nowMs();
    std::optional<std::optional<LivenessMark::Mark>> mark;   // read once, at the first orphan
    for (const Segment &orphan : std::as_const(m_view.segments)) {
        if (!orphan.isOrphanOpen(currentId) || orphan.startTime > now) {
            // A start in the future (the clock went back): closing it now would end it before its start.
            list.append(orphan);
            continue;
        }
        if (Config::dayKeyForMs(orphan.startTime) != orphan.date) {
            // Closing it within its own day would put time on a day it does not name; an open record holds no time.
            STORE_LOG(QStringLiteral("Left an open record alone: it starts on another day than its date: %1")
                          .arg(orphan.idString()));
            list.append(orphan);
            continue;
        }
        if (!mark)
            mark = LivenessMark::read(m_history.access(), m_history.dataDirectory());
        Segment closed = orphan;
        // At the last liveness mark (plus at most one interval) when it names this record: the time after a crash
        // or a power cut is no work. Never past the end of its own day either.
        // A record this process still marks was only set aside while another day was shown: it ran until now.
        const bool ours = m_recorder.marks(orphan.id);
        closed.endTime = LivenessMark::orphanEnd(orphan.id, orphan.startTime, now, ours ? std::nullopt : *mark);
        if (ours)
            m_recorder.unmark();
        STORE_LOG(QStringLiteral("Recovering orphan open segment: %1, closed at %2")
                      .arg(orphan.appName, closed.formattedTimeRange()));
        changed = true;
        if (closed.date == m_view.dayKey) {
            list.append(closed);
        } else {
            // A record of another day (it crossed midnight in a process that then died): the closed record joins
            // its own day's file, where it supersedes the open one if that file holds it too.
            appendSegmentToDateFile(closed);
        }
    }
    if (!changed)
        return;
    setSegments(std::move(list));
    rewriteListFile();
    notifyChange();
}

void SegmentStore::pruneHistoryIfDayChanged()
{
    if (!canRecord())
        return;
    if (m_history.lastPrunedDayKey() && *m_history.lastPrunedDayKey() == Config::todayString())
        return;
    pruneAndSecureHistory();
}

void SegmentStore::handleAuthStateChanged(const QString &action, const QString &reason)
{
    // On the posting thread: the signed-out user's directories, read while their id is still known.
    const QStringList directories = action == QLatin1String("logout") && reason == QLatin1String("userInitiated")
        ? m_history.currentUserHistoryDirectories()
        : QStringList();
    // A segment still open when the account changes (a sign-out, or a sign-in to another account while recording)
    // is closed now, into the previous account's file: this runs before the account's user id changes. Left open, it
    // would run on into the next account's time, and the next sign-in's orphan recovery would stretch it over the
    // whole time in between. Recording goes on for the new account from the moment of the change.
    // (Announcements come from the main thread; from any other, the store's state is not ours to touch here.)
    std::optional<Segment> resume;
    if (const auto &open = currentOpenSegment(); open && QThread::currentThread() == thread()) {
        if (action == QLatin1String("login"))
            resume = open;
        closeCurrentSegment();
    }
    QMetaObject::invokeMethod(
        this,
        [this, action, directories, resume] {
            if (action == QLatin1String("logout")) {
                setSegments({});
                m_view.loaded = false;          // the next user's day is read before it is written
                m_view.unreadableLines.clear();
                m_today = DayView{};
                m_recorder.forget();            // already closed above
                m_history.deleteHistoryExceptUnsent(directories);
                STORE_LOG(QStringLiteral("Cleared segments after sign-out"));
                notifyChange();
            } else if (action == QLatin1String("login")) {
                // The previous account's day is not the new one's: read the new folder before writing to it.
                m_view.loaded = false;
                m_today = DayView{};
                runStartupSequence();
                STORE_LOG(QStringLiteral("Loaded history after sign-in"));
                if (resume && !currentOpenSegment())
                    startSegment(resume->appName, resume->windowTitle, resume->type);
            }
        },
        Qt::QueuedConnection);
}
