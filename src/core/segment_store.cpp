// SegmentStore: the open segment and recording, day selection and loading of the list, and the deferred change
// notification.
#include "segment_store.h"

#include "auth_state.h"
#include "clock.h"
#include "config.h"
#include "liveness_mark.h"
#include "log.h"

#include <QLocale>

namespace {

bool sameLocalDay(qint64 a, qint64 b) { return Config::dayKeyForMs(a) == Config::dayKeyForMs(b); }

} // namespace

SegmentStore::SegmentStore(std::optional<QString> dataDirectoryOverride, std::function<bool()> isSignedIn,
                           AuthState *auth, FileAccess *files, QObject *parent)
    : QObject(parent),
      m_selectedDate(Clock::now()),
      m_history(std::move(dataDirectoryOverride), auth, files),
      m_recorder(m_history),
      m_isSignedIn(std::move(isSignedIn)),
      m_auth(auth)
{
    connect(&m_history, &HistoryFiles::saveErrorChanged, this, &SegmentStore::saveErrorChanged);
    connect(&m_history, &HistoryFiles::readErrorChanged, this, [this](const QString &path) {
        if (path == segmentsFilePath(Config::todayString()))
            Q_EMIT saveErrorChanged();
    });
    m_history.setRepairSource([this](const QString &path) {
        DayView *day = dayOfPath(path);
        if (day)
            rewriteDay(*day);
        return day != nullptr;
    });
    m_view.dayKey = dayKeyOf(m_selectedDate);
    connect(&m_recorder, &Recorder::wallClockSet, this, &SegmentStore::restartAfterClockSet);
    if (!m_auth)
        return;
    // Direct: the handler reads the user id on the posting thread, while it is still known, and queues the rest.
    connect(m_auth, &AuthState::authStateChanged, this, &SegmentStore::handleAuthStateChanged, Qt::DirectConnection);
    if (m_auth->isLoggedIn())
        runStartupSequence();
}

SegmentStore::~SegmentStore() = default;


const QSet<QString> &SegmentStore::excludedSystemProcesses()
{
    static const QSet<QString> names{QStringLiteral("loginwindow"), QStringLiteral("ScreenSaverEngine"),
                                     QStringLiteral("SecurityAgent"), QStringLiteral("UserNotificationCenter"),
                                     QStringLiteral("SystemUIServer")};
    return names;
}

QString SegmentStore::todayReadError() const
{
    const QString path = segmentsFilePath(Config::todayString());
    const QString reason = m_history.readError(path);
    return reason.isEmpty() ? QString() : QStringLiteral("cannot read %1: %2").arg(path, reason);
}

QString SegmentStore::saveErrorNotice() const
{
    if (QString notice = m_history.saveErrorNotice(); !notice.isEmpty())
        return notice;
    const QString readError = todayReadError();
    return readError.isEmpty() ? QString() : QStringLiteral("Kelvora can't show all of today: ") + readError;
}

QString SegmentStore::dayKeyOf(const QDateTime &date) const { return Config::dayKey(date); }

QString SegmentStore::segmentsFilePath(const QString &dayKey) const
{
    return m_history.segmentsFilePath(dayKey);
}

QString SegmentStore::segmentsFilePath(const QDateTime &date) const { return segmentsFilePath(dayKeyOf(date)); }

void SegmentStore::setSelectedDate(const QDateTime &date)
{
    const QString previousKey = dayKeyOf(m_selectedDate);
    m_selectedDate = date;
    Q_EMIT selectedDateChanged();
    if (dayKeyOf(date) != previousKey)
        loadSegments(date);
}

bool SegmentStore::isViewingToday() const { return dayKeyOf(m_selectedDate) == Config::todayString(); }

QString SegmentStore::displayDateString() const
{
    if (isViewingToday())
        return QStringLiteral("Today");
    return QLocale(QLocale::English).toString(m_selectedDate.toLocalTime(), QStringLiteral("MMM d, yyyy"));
}

void SegmentStore::setSegments(QList<Segment> segments)
{
    m_view.segments = std::move(segments);
    Q_EMIT segmentsChanged();
}

void SegmentStore::replaceSegmentAt(qsizetype index, const Segment &segment)
{
    m_view.segments[index] = segment;
    Q_EMIT segmentsChanged();
}

void SegmentStore::dayChanged(const DayView &day)
{
    if (&day == &m_view)
        Q_EMIT segmentsChanged();
}

DayView *SegmentStore::dayHolding(const QString &dayKey)
{
    if (m_view.holds(dayKey))
        return &m_view;
    if (m_today.holds(dayKey))
        return &m_today;
    return nullptr;
}

DayView *SegmentStore::dayOfPath(const QString &path)
{
    for (DayView *day : {&m_view, &m_today})
        if (day->loaded && path == segmentsFilePath(day->dayKey))
            return day;
    return nullptr;
}

DayView &SegmentStore::recordingDayOf(const QString &dayKey)
{
    if (m_view.dayKey == dayKey) {
        if (!m_view.loaded)
            loadListOf(dayKey);   // the list must mirror the file before it is written from memory
        return m_view;
    }
    if (!m_today.holds(dayKey))
        loadDay(m_today, dayKey);
    return m_today;
}

// --- Recording -------------------------------------------------------------------------------------------------

void SegmentStore::startSegment(const QString &appName, const QString &windowTitle, SegmentType type)
{
    if (!canRecord())
        return;
    const bool clockSet = m_recorder.clockWasSet();
    const std::optional<Segment> previous = m_recorder.close();
    const Segment next = m_recorder.open(appName, windowTitle, type);
    if (!previous || !recordSwitch(*previous, next)) {
        if (previous)
            updateSegment(*previous);
        append(next);
    }
    STORE_LOG(QStringLiteral("Started segment: %1 - %2").arg(appName, windowTitle));
    if (clockSet)
        Q_EMIT wallClockSet(previous && previous->date != Config::todayString());
}

void SegmentStore::restartAfterClockSet()
{
    const std::optional<Segment> &open = currentOpenSegment();
    if (!open)
        return;
    const Segment was = *open;
    startSegment(was.appName, was.windowTitle, was.type);
    if (!currentOpenSegment())   // refused (signed out meanwhile): still ended at the right moment
        closeCurrentSegment();
}

void SegmentStore::closeCurrentSegment()
{
    const std::optional<Segment> closed = m_recorder.close();
    if (!closed)
        return;
    const Segment &segment = *closed;
    if (!sameLocalDay(segment.startTime, segment.endTime)) {
        handleMidnightCrossingSegment(segment);
        return;
    }
    updateSegment(segment);
    STORE_LOG(QStringLiteral("Closed segment: %1 - %2 (%3)")
                  .arg(segment.appName, segment.windowTitle, segment.formattedDuration()));
}

void SegmentStore::handleMidnightCrossingSegment(const Segment &segment)
{
    const QList<Segment> pieces = segment.splitAtMidnight();
    if (pieces.isEmpty()) {
        // Only when the clock went back across midnight: keep the record rather than drop it.
        STORE_LOG(QStringLiteral("Segment ends before it starts - kept unsplit: %1").arg(segment.appName));
        updateSegment(segment);
        return;
    }
    STORE_LOG(QStringLiteral("Segment crossed midnight - splitting into %1 segments:").arg(pieces.size()));
    // Each list in memory holds one day's records: the piece of that day joins it, whichever day that is, and the
    // unsplit record leaves it. Every piece is also appended to its own day's file; the lists' files are rewritten
    // below, so each holds its piece once.
    DayView *today = m_today.loaded ? &m_today : nullptr;
    QList<Segment> list = m_view.segments;
    bool viewTouched = list.removeIf([&](const Segment &s) { return s.id == segment.id; }) > 0;
    bool todayTouched = false;
    if (today)
        todayTouched = today->segments.removeIf([&](const Segment &s) { return s.id == segment.id; }) > 0;
    for (const Segment &piece : pieces) {
        STORE_LOG(QStringLiteral("  - %1: %2 (%3)")
                      .arg(piece.date, piece.formattedTimeRange(), piece.formattedDuration()));
        if (piece.date == m_view.dayKey) {
            list.append(piece);
            viewTouched = true;
        } else if (today && piece.date == today->dayKey) {
            today->segments.append(piece);
            todayTouched = true;
        }
        appendSegmentToDateFile(piece);
    }
    setSegments(std::move(list));
    // The unsplit record lives in the file of its own day; when no list in memory holds that day (their files are
    // rewritten below), take it out there so no file keeps it beside its pieces.
    if (!dayHolding(segment.date) && segment.date != m_view.dayKey && Config::parseDayKey(segment.date))
        m_history.purgeRecord(segmentsFilePath(segment.date), segment.id);
    if (todayTouched)
        rewriteDay(*today);
    if (viewTouched)
        rewriteListFile();
    notifyChange();
}

QList<Segment> SegmentStore::peekSegments(const QDateTime &date)
{
    return loadSegmentsFromFile(segmentsFilePath(date));
}

void SegmentStore::refreshCurrentOpenSegmentFromMemory()
{
    // A segment of another day lives in that day's file, whatever this list shows.
    const std::optional<Segment> &open = currentOpenSegment();
    if (!open || open->date != m_view.dayKey)
        return;
    for (const Segment &s : std::as_const(m_view.segments)) {
        if (s.id == open->id && s.isOpen()) {
            m_recorder.refresh(s);
            return;
        }
    }
    m_recorder.refresh(std::nullopt);
}

void SegmentStore::loadDay(DayView &day, const QString &dayKey)
{
    LoadedHistory loaded = m_history.load(segmentsFilePath(dayKey));
    day.dayKey = dayKey;
    day.loaded = true;
    day.unreadableLines = std::move(loaded.unreadableLines);
    day.segments = std::move(loaded.segments);
    dayChanged(day);
}

void SegmentStore::loadListOf(const QString &dayKey)
{
    const QString today = Config::todayString();
    if (dayKey != today && m_view.holds(today)) {
        // Leaving today: its records stay in memory, where recording goes on.
        m_today = std::move(m_view);
        m_view = DayView{};
    } else if (dayKey == today && m_today.holds(today)) {
        // Back on today: the records recorded meanwhile are the whole truth (also of writes that failed).
        m_view = std::move(m_today);
        m_today = DayView{};
        Q_EMIT segmentsChanged();
        return;
    }
    if (!m_today.holds(today))
        m_today = DayView{};   // a day gone by: everything of it is in its file
    loadDay(m_view, dayKey);
}

void SegmentStore::loadSegments(const QDateTime &date)
{
    const QString key = dayKeyOf(date);
    loadListOf(key);
    if (key == Config::todayString()) {
        refreshCurrentOpenSegmentFromMemory();
        recoverOrphanOpenSegments();
    }
    // Another day on display: recording goes on into today's file.
    STORE_LOG(QStringLiteral("Loaded %1 segments for %2").arg(m_view.segments.size()).arg(key));
    notifyChange();
}

void SegmentStore::goToToday()
{
    // Today in memory (shown, or kept behind another day) is the whole truth of its file, which only this process
    // writes: shown again without reading the file, so a start costs the same early and late in a long day.
    if (!m_view.holds(Config::todayString()))
        loadSegments(Clock::now());
    setSelectedDate(Clock::now());
}

void SegmentStore::loadToday()
{
    setSelectedDate(Clock::now());
    loadListOf(Config::todayString());
    refreshCurrentOpenSegmentFromMemory();
    recoverOrphanOpenSegments();
    STORE_LOG(QStringLiteral("Loaded %1 segments for today").arg(m_view.segments.size()));
}

void SegmentStore::notifyChange()
{
    // Always queued, also on the main thread: a sequence of store operations completes before anyone reacts.
    QMetaObject::invokeMethod(
        this,
        [this] {
            Q_EMIT segmentsChanged();
            Q_EMIT didChange();
        },
        Qt::QueuedConnection);
}
