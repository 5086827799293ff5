#pragma once
// Recorder: the segment being recorded now. It holds the open segment, keeps the liveness mark naming it (rewritten
// every LivenessMark::kIntervalMs while it is open, see liveness_mark.h), and watches the wall clock against a clock
// nobody sets, so that a clock set forward or back never lends the open segment a negative or invented duration.
// It knows no days and no files but the mark: the segment store puts the records it hands over into the history.
#include "history_files.h"
#include "segment.h"

#include <QObject>
#include <QTimer>
#include <QUuid>
#include <optional>

class Recorder : public QObject
{
    Q_OBJECT
public:
    // More than this between the wall clock and the elapsed clock since the last look is the clock being set, not
    // drift (time servers slew by well under a millisecond per second).
    static constexpr qint64 kJumpToleranceMs = 2'000;

    explicit Recorder(HistoryFiles &history, QObject *parent = nullptr);

    [[nodiscard]] const std::optional<Segment> &openSegment() const { return m_open; }
    // A new segment, opened now (not yet recorded anywhere): it becomes the open one, which the mark names from the
    // next tick.
    [[nodiscard]] Segment open(const QString &appName, const QString &windowTitle, SegmentType type);
    // Ends the open segment now and hands it over (nullopt when none is open). When the wall clock was set since the
    // last look, "now" is where the segment's own clock stands (its start plus the real time since), not the new
    // wall time; never before its start.
    [[nodiscard]] std::optional<Segment> close();
    // Whether the wall clock was set since the last look (while a segment is open); the next close() ends there.
    [[nodiscard]] bool clockWasSet();

    // The copy of the open segment in memory changed (a reload of its day) or is gone.
    void refresh(const std::optional<Segment> &segment) { m_open = segment; }
    // Whether the mark names this record: this process opened it and has not closed it, also when its record is no
    // longer in memory.
    [[nodiscard]] bool marks(const QUuid &id) const { return m_markedId == id; }
    void unmark();
    // Stops recording without writing anything (sign-out: the segment was closed already).
    void forget();

    // What the timer does every interval while a segment is open: rewrites the liveness mark, or, when the wall
    // clock was set meanwhile, says so (wallClockSet) instead.
    void writeLivenessMark();

Q_SIGNALS:
    // The liveness tick found the wall clock set while a segment is open: the segment store ends it and opens the
    // next one.
    void wallClockSet();

private:
    struct Reading
    {
        qint64 wallMs = 0;
        qint64 elapsedMs = 0;
    };
    void look();
    void writeMark();

    HistoryFiles &m_history;
    std::optional<Segment> m_open;
    std::optional<QUuid> m_markedId;
    // The clocks at the last look while a segment is open, and, once they disagreed, where the segment's own clock
    // stood at the look that noticed it.
    Reading m_lastLook;
    std::optional<qint64> m_ownClockMs;
    QTimer m_livenessTimer;
};
