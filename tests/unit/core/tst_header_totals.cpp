// The header's numbers: wall-clock merge, the choice of evidence (with the clamp), the day's local inputs, the short
// duration text and the "already logged" pills.
#include "config.h"
#include "duration_text.h"
#include "header_totals.h"
#include "test_support.h"

#include <QTest>

using TestSupport::FixedClock;
using TestSupport::localMs;

namespace {
// Builds local-time milliseconds on one fixed day, 2025-03-14, so every row below reads as a clock
// time; seconds and milliseconds default to zero.
qint64 at(int h, int m, int s = 0, int ms = 0) { return localMs(2025, 3, 14, h, m, s, ms); }
// The excluded-application set passed to the day computations; the "loginwindow" rows in the day
// lists depend on it.
const QSet<QString> kExcluded{u"loginwindow"_qs};

// Each call makes a fresh random id and takes the day key from the start time, so no two rows
// share an id; the title is always "w", and app, type and unsynced state are the defaults unless
// given.
Segment seg(qint64 start, qint64 end, std::optional<qint64> synced = std::nullopt, const QString &app = u"Editor"_qs,
            SegmentType type = SegmentType::process)
{
    return Segment{QUuid::createUuid(), Config::dayKeyForMs(start), app, u"w"_qs, start, end, type, synced};
}
} // namespace

class TestHeaderTotals : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // `liveIndex` (or -1) is the segment being recorded; the clock stands at 12:00.
    void merge_data()
    {
        // A segment whose start equals its end is open: it covers nothing unless it is the live
        // one, which then runs to the clock.
        QTest::addColumn<QList<Segment>>("segments");
        QTest::addColumn<int>("liveIndex");
        QTest::addColumn<qint64>("seconds");
        QTest::addRow("empty") << QList<Segment>{} << -1 << qint64(0);
        // 9:00–10:00 and 9:30–10:30 merge into 9:00–10:30, which gives 5400 s and not the 7200 s
        // of a plain sum.
        QTest::addRow("overlapping") << QList<Segment>{seg(at(9, 0), at(10, 0)), seg(at(9, 30), at(10, 30))} << -1
                                     << qint64(5400);
        // Blocks that only share an endpoint join into one, whatever their order in the list:
        // 9:00–11:00 is 7200 s.
        QTest::addRow("touching join") << QList<Segment>{seg(at(10, 0), at(11, 0)), seg(at(9, 0), at(10, 0))} << -1
                                       << qint64(7200);
        // 9:15–9:45 lies inside 9:00–10:00 and adds nothing, while the separate 11:00–11:10 adds
        // 600 s, giving 3600 + 600.
        QTest::addRow("contained, out of order")
            << QList<Segment>{seg(at(9, 15), at(9, 45)), seg(at(11, 0), at(11, 10)), seg(at(9, 0), at(10, 0))} << -1
            << qint64(3600 + 600);
        // Truncation to whole seconds happens per merged block: two separate 1.5 s blocks give 1 +
        // 1 = 2, not 3.
        QTest::addRow("each block truncates on its own")
            << QList<Segment>{seg(at(9, 0), at(9, 0, 1, 500)), seg(at(10, 0), at(10, 0, 1, 500))} << -1 << qint64(2);
        // 9:00:00–9:00:01.5 and 9:00:01.5–9:00:03 touch, form one 3 s block and truncate once to
        // 3.
        QTest::addRow("joined block truncates once")
            << QList<Segment>{seg(at(9, 0), at(9, 0, 1, 500)), seg(at(9, 0, 1, 500), at(9, 0, 3))} << -1 << qint64(3);
        // The live open segment at 11:30 runs to the fixed 12:00, adding 1800 to the closed hour.
        QTest::addRow("live open runs to now") << QList<Segment>{seg(at(9, 0), at(10, 0)), seg(at(11, 30), at(11, 30))}
                                               << 1 << qint64(3600 + 1800);
        // The same open segment with no live id counts nothing, leaving only the 3600 s hour.
        QTest::addRow("orphan open counts nothing")
            << QList<Segment>{seg(at(9, 0), at(10, 0)), seg(at(11, 30), at(11, 30))} << -1 << qint64(3600);
        // The live open 11:00 segment runs to 12:00 and extends the 10:00–11:30 block it starts
        // in, giving 10:00–12:00 = 7200; it is listed first to show order does not matter.
        QTest::addRow("live open inside an earlier block")
            << QList<Segment>{seg(at(11, 0), at(11, 0)), seg(at(10, 0), at(11, 30))} << 0 << qint64(7200);
        // The 10:30 → 8:00 segment neither adds time nor widens the 9:00–10:00 block.
        QTest::addRow("end before start covers nothing")
            << QList<Segment>{seg(at(9, 0), at(10, 0)), seg(at(10, 30), at(8, 0))} << -1 << qint64(3600);
    }
    void merge()
    {
        QFETCH(QList<Segment>, segments);
        QFETCH(int, liveIndex);
        QFETCH(qint64, seconds);
        // Fixes the current time at 12:00 so the live segment has a definite end.
        FixedClock clock(at(12, 0));
        // A liveIndex of -1 means nothing is recording, and no open id is passed.
        const auto openId = liveIndex >= 0 ? std::optional<QUuid>(segments.at(liveIndex).id) : std::nullopt;
        QCOMPARE(mergedWallClockSeconds(segments, openId), seconds);
    }

    void resolve_data()
    {
        QTest::addColumn<qint64>("localTotal");
        QTest::addColumn<qint64>("localPending");
        QTest::addColumn<qint64>("localSyncedCount");
        QTest::addColumn<qint64>("localSyncedSeconds");
        QTest::addColumn<qint64>("serverLogged");
        QTest::addColumn<std::optional<qint64>>("serverTracked");
        QTest::addColumn<HeaderTotals>("expected");
        using B = HeaderTotals::Basis;
        // With no synced local records the server is the basis: total = tracked 5400 + local
        // pending 600 = 6000, logged 3600, pending 6000 − 3600 = 2400.
        QTest::addRow("server: fresh install")
            << qint64(600) << qint64(600) << qint64(0) << qint64(0) << qint64(3600) << std::optional<qint64>(5400)
            << HeaderTotals{6000, 3600, 2400, B::server};
        // Without a tracked figure, logged stands in: 3600 + 600 = 4200, leaving 600 pending.
        QTest::addRow("server: tracked absent falls back to logged")
            << qint64(600) << qint64(600) << qint64(0) << qint64(0) << qint64(3600) << std::optional<qint64>()
            << HeaderTotals{4200, 3600, 600, B::server};
        // Tracked 100 below logged 3600 is raised to 3600, so the total equals logged and nothing
        // is pending.
        QTest::addRow("server: tracked below logged")
            << qint64(0) << qint64(0) << qint64(0) << qint64(0) << qint64(3600) << std::optional<qint64>(100)
            << HeaderTotals{3600, 3600, 0, B::server};
        // With synced local records the local total 4000 is the basis; the server's 3100 is kept
        // as logged, leaving 4000 − 3100 = 900 pending.
        QTest::addRow("local: server logged trusted") << qint64(4000) << qint64(1000) << qint64(2) << qint64(3000)
                                                      << qint64(3100) << std::optional<qint64>(9000)
                                                      << HeaderTotals{4000, 3100, 900, B::local};
        // A server figure of 10000 is far past the local evidence, so logged falls back to the
        // local synced 3000 and pending becomes 1000.
        QTest::addRow("local: inflated server logged is clamped")
            << qint64(4000) << qint64(1000) << qint64(2) << qint64(3000) << qint64(10000) << std::optional<qint64>()
            << HeaderTotals{4000, 3000, 1000, B::local};
        // At this boundary 5060 is kept as logged, so pending goes negative: 4000 − 5060 = −1060.
        QTest::addRow("local: exactly 60 s beyond is not clamped")
            << qint64(4000) << qint64(1000) << qint64(1) << qint64(3000) << qint64(5060) << std::optional<qint64>()
            << HeaderTotals{4000, 5060, -1060, B::local};
        // One second more, 5061, and logged falls back to the local synced 3000, with 1000
        // pending.
        QTest::addRow("local: 61 s beyond is clamped") << qint64(4000) << qint64(1000) << qint64(1) << qint64(3000)
                                                       << qint64(5061) << std::optional<qint64>()
                                                       << HeaderTotals{4000, 3000, 1000, B::local};
    }
    void resolve()
    {
        QFETCH(qint64, localTotal);
        QFETCH(qint64, localPending);
        QFETCH(qint64, localSyncedCount);
        QFETCH(qint64, localSyncedSeconds);
        QFETCH(qint64, serverLogged);
        QFETCH(std::optional<qint64>, serverTracked);
        QFETCH(HeaderTotals, expected);
        const HeaderTotals t = HeaderTotals::resolve(localTotal, localPending, localSyncedCount, localSyncedSeconds,
                                                     serverLogged, serverTracked);
        QCOMPARE(t.total, expected.total);
        QCOMPARE(t.logged, expected.logged);
        QCOMPARE(t.pending, expected.pending);
        QCOMPARE(basisName(t.basis), basisName(expected.basis));
        // The published pending is the raw pending floored at zero, so the −1060 row publishes 0.
        QCOMPARE(t.publishedPending(), std::max<qint64>(expected.pending, 0));
    }

    // Excluded applications and ghosts add to none of the numbers; the live segment is pending, an orphan open one
    // falls on the synced side but covers nothing.
    void localDayTotals()
    {
        // The live segment below starts at 11:30 and runs to this 12:00.
        FixedClock clock(at(12, 0));
        const Segment live = seg(at(11, 30), at(11, 30));
        const QList<Segment> day{
            seg(at(0, 0, 5), at(3, 0)),                                // process ghost (leading run)
            seg(at(9, 0), at(10, 0), at(10, 1)),                       // synced
            seg(at(9, 30), at(10, 30)),                                // pending, overlaps the synced one
            seg(at(10, 0), at(11, 0), std::nullopt, u"loginwindow"_qs), // excluded
            seg(at(6, 0), at(6, 0)),                                   // orphan open
            live,
        };
        // The day list, the live id and the excluded set go in; totals, pending, synced figures
        // and ghost ids come out.
        const LocalDayTotals t = LocalDayTotals::compute(day, live.id, kExcluded);
        // Only the early process run from 00:00:05 to 03:00 is reported as a ghost.
        QCOMPARE(t.ghostIds, QSet<QUuid>{day.at(0).id});
        // The synced 9:00–10:00 and pending 9:30–10:30 merge to 5400 s; the live 11:30–12:00 adds
        // 1800, and the ghost, excluded and orphan records add nothing.
        QCOMPARE(t.total, 5400 + 1800);
        // Pending is the whole pending hour plus the live 1800 s, even where the hour overlaps
        // synced time.
        QCOMPARE(t.pending, 3600 + 1800);
        // Two records fall on the synced side: the synced segment and the orphan open one.
        QCOMPARE(t.syncedCount, 2);
        // The orphan covers nothing, so synced seconds are only the synced hour.
        QCOMPARE(t.syncedSeconds, 3600);
        // With synced records present the local basis is chosen, so the server's 3600 is kept as
        // logged beside the local 7200 total.
        const HeaderTotals h = t.resolve(3600, std::nullopt);
        QCOMPARE(h.total, 7200);
        QCOMPARE(h.logged, 3600);
        QCOMPARE(h.basis, HeaderTotals::Basis::local);
    }

    void formatShort_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // The short text shows at most two units and omits zero lower ones; from an hour on
        // seconds are dropped (3659 is 1h), and hours never roll over into days (90000 is 25h).
        QTest::addRow("0") << qint64(0) << u"0s"_qs;
        QTest::addRow("45") << qint64(45) << u"45s"_qs;
        QTest::addRow("60") << qint64(60) << u"1m"_qs;
        QTest::addRow("125") << qint64(125) << u"2m 5s"_qs;
        QTest::addRow("3599") << qint64(3599) << u"59m 59s"_qs;
        QTest::addRow("3600") << qint64(3600) << u"1h"_qs;
        QTest::addRow("3659") << qint64(3659) << u"1h"_qs;
        QTest::addRow("3725") << qint64(3725) << u"1h 2m"_qs;
        QTest::addRow("90000") << qint64(90000) << u"25h"_qs;
    }
    void formatShort()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(DurationText::compact(seconds), text);
    }

    void alreadyLogged()
    {
        FixedClock clock(at(12, 0));
        // The live Browser record opens at 11:55, so it runs 5 minutes to the fixed 12:00.
        const Segment live = seg(at(11, 55), at(11, 55), std::nullopt, u"Browser"_qs);
        const QList<Segment> day{
            seg(at(9, 0), at(9, 30), at(9, 31)),                                                    // Editor: mixed
            seg(at(10, 0), at(10, 2, 5)),
            seg(at(9, 0), at(9, 30), at(9, 31), u"Browser"_qs),                                     // Browser: mixed,
            live,                                                                                   // pending is live
            seg(at(9, 0), at(9, 30), at(9, 31), u"Mail"_qs),                                        // Mail: logged only
            seg(at(9, 0), at(9, 30), std::nullopt, u"Notes"_qs),                                 // Notes: pending only
            seg(at(9, 0), at(9, 30), at(9, 31), u"Inactivity"_qs, SegmentType::inactivity),         // away pending
            seg(at(10, 0), at(10, 30), std::nullopt, u"Inactivity"_qs, SegmentType::inactivity),    // is not counted
            seg(at(9, 0), at(9, 30), at(9, 31), u"loginwindow"_qs),                                 // excluded
            seg(at(10, 0), at(10, 30), std::nullopt, u"loginwindow"_qs),
            seg(at(8, 0), at(8, 0), std::nullopt, u"Mail"_qs),                                      // orphan open
        };
        // Only apps with both synced and pending time appear, mapped to their pending time in
        // short text: Editor's 10:00–10:02:05 gives 2m 5s, and Browser's live 5 minutes gives 5m.
        // Mail, Notes, inactivity, the excluded app and the orphan add no entry.
        const QMap<QString, QString> expected{{u"Editor"_qs, u"2m 5s"_qs}, {u"Browser"_qs, u"5m"_qs}};
        QCOMPARE(alreadyLoggedTimes(day, live.id, kExcluded), expected);
        // Not recording: Browser's open record is an orphan and its pending time is gone.
        QCOMPARE(alreadyLoggedTimes(day, std::nullopt, kExcluded),
                 (QMap<QString, QString>{{u"Editor"_qs, u"2m 5s"_qs}}));
    }
};

// Runs the test slots without a GUI application object.
QTEST_GUILESS_MAIN(TestHeaderTotals)
#include "tst_header_totals.moc"
