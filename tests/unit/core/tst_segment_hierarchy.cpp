// The application → window tree: ordering of applications and windows, the ghost row, and the totals beside rows.
#include "config.h"
#include "segment_hierarchy.h"
#include "test_support.h"

#include <QTest>

using TestSupport::FixedClock;
using TestSupport::localMs;

namespace {
qint64 at(int h, int m, int s = 0) { return localMs(2025, 3, 14, h, m, s); }

Segment seg(const QString &app, const QString &title, qint64 start, qint64 end,
            SegmentType type = SegmentType::process, std::optional<qint64> synced = std::nullopt)
{
    return Segment{QUuid::createUuid(), Config::dayKeyForMs(start), app, title, start, end, type, synced};
}
Segment away(qint64 start, qint64 end, std::optional<qint64> synced = std::nullopt)
{
    return seg(QStringLiteral("Inactivity"), QStringLiteral("Away from keyboard"), start, end, SegmentType::inactivity,
               synced);
}

QStringList appNames(const QList<AppGroup> &apps)
{
    QStringList names;
    for (const AppGroup &a : apps)
        names << a.appName;
    return names;
}
QStringList titles(const AppGroup &app)
{
    QStringList out;
    for (const ProcessGroup &p : app.processes)
        out << p.windowTitle;
    return out;
}
} // namespace

class TestSegmentHierarchy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row lists app names in input order and the order build must return; rows are fetched by
    // name in applicationOrder below.
    void applicationOrder_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected");
        // Sorting ignores case, so "calendar" comes before "Safari", and the app named exactly
        // "Inactivity" moves to the end wherever it stood in the input.
        QTest::addRow("case-insensitive, inactivity last")
            << QStringList{u"Safari"_qs, u"Inactivity"_qs, u"calendar"_qs}
            << QStringList{u"calendar"_qs, u"Safari"_qs, u"Inactivity"_qs};
        QTest::addRow("inactivity first in input") << QStringList{u"Inactivity"_qs, u"beta"_qs, u"Alpha"_qs}
                                                   << QStringList{u"Alpha"_qs, u"beta"_qs, u"Inactivity"_qs};
        // Only the exact spelling "Inactivity" is sent last; "inactivity" sorts alphabetically
        // before "Zed" like any other app.
        QTest::addRow("lower-case inactivity is an ordinary app")
            << QStringList{u"Inactivity"_qs, u"inactivity"_qs, u"Zed"_qs}
            << QStringList{u"inactivity"_qs, u"Zed"_qs, u"Inactivity"_qs};
        QTest::addRow("empty") << QStringList{} << QStringList{};
    }
    // One segment per name, all titled "w", so the result varies only in application order.
    void applicationOrder()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);
        QList<Segment> segments;
        // Segment i runs from 09:i:00 to 09:i:30, so start times rise with input position; e.g.
        // the third name starts at 09:02. Any reordering therefore comes from the names, not the
        // times.
        for (int i = 0; i < names.size(); ++i)
            segments << seg(names.at(i), u"w"_qs, at(9, i), at(9, i, 30));
        QCOMPARE(appNames(SegmentHierarchyBuilder::build(segments, std::nullopt)), expected);
    }

    // Windows within an app and segments within a window are both ordered newest start first.
    void windowsAndSegmentsNewestFirst()
    {
        const QString editor = u"Editor"_qs;
        // Window "a" has segments at 09:00 and 11:00, "b" at 10:00, "A" at 08:00, so ordering by
        // each window's latest start gives a, b, A.
        const QList<Segment> segments{
            seg(editor, u"a"_qs, at(9, 0), at(9, 30)),
            seg(editor, u"b"_qs, at(10, 0), at(10, 30)),
            seg(editor, u"a"_qs, at(11, 0), at(11, 30)),
            seg(editor, u"A"_qs, at(8, 0), at(8, 5)),
        };
        const QList<AppGroup> apps = SegmentHierarchyBuilder::build(segments, std::nullopt);
        QCOMPARE(apps.size(), 1);
        QCOMPARE(apps.first().id, editor);
        // Titles differing only in case stay apart.
        QCOMPARE(titles(apps.first()), (QStringList{u"a"_qs, u"b"_qs, u"A"_qs}));
        // The first window is "a"; its id joins the app and title with a hyphen.
        const ProcessGroup &a = apps.first().processes.first();
        QCOMPARE(a.id, u"Editor-a"_qs);
        QCOMPARE(a.segments.size(), 2);
        QCOMPARE(a.segments.at(0).startTime, at(11, 0));
        // value_or(Segment{}) turns an empty latestSegment into a failed comparison rather than a
        // bad access.
        QCOMPARE(a.latestSegment().value_or(Segment{}).id, segments.at(2).id);

        // Equal starts keep their input order.
        const QList<Segment> ties{seg(editor, u"t"_qs, at(9, 0), at(9, 10)),
                                  seg(editor, u"t"_qs, at(12, 0), at(12, 10)),
                                  seg(editor, u"t"_qs, at(12, 0), at(12, 20))};
        // Two segments start at 12:00; the expected order 1, 2, 0 shows that the newest-first sort
        // is stable for equal starts.
        const QList<Segment> sorted =
            SegmentHierarchyBuilder::build(ties, std::nullopt).first().processes.first().segments;
        QCOMPARE(sorted, (QList<Segment>{ties.at(1), ties.at(2), ties.at(0)}));
    }

    // A 5-hour overnight away stretch and a 30-minute one at 14:00: the ghost row comes first and shows its whole
    // length in the log picker; the ordinary row only what is still pending.
    void ghostAwayRow_data()
    {
        // The clock stands at 18:00. The afternoon record is either pending or synced at 15:00,
        // after its 14:30 end.
        QTest::addColumn<bool>("afternoonSynced");
        QTest::addColumn<QString>("appText");
        QTest::addColumn<QString>("afternoonText");
        // Pending: the 5 h ghost plus the 30 min afternoon gives 5h 30m 0s for the app.
        QTest::addRow("afternoon pending") << false << u"5h 30m 0s"_qs << u"30m 0s"_qs;
        // Synced: the afternoon row drops to 0s, but the ghost still counts its full 5 h, so the
        // app shows 5h 0m 0s.
        QTest::addRow("afternoon synced") << true << u"5h 0m 0s"_qs << u"0s"_qs;
    }
    void ghostAwayRow()
    {
        QFETCH(bool, afternoonSynced);
        QFETCH(QString, appText);
        QFETCH(QString, afternoonText);
        FixedClock clock(at(18, 0));
        const auto afternoonSyncedAt = afternoonSynced ? std::optional<qint64>(at(15, 0)) : std::nullopt;
        // The overnight record is second in the input yet becomes the first row. Its title is
        // replaced, but its id is kept, as checked below.
        const QList<Segment> segments{away(at(14, 0), at(14, 30), afternoonSyncedAt), away(at(0, 0), at(5, 0))};
        const QList<AppGroup> apps = SegmentHierarchyBuilder::build(segments, std::nullopt);
        const AppGroup &inactivity = apps.first();
        QCOMPARE(titles(inactivity), (QStringList{u"Overnight away (not counted)"_qs, u"Away from keyboard"_qs}));
        const ProcessGroup &ghost = inactivity.processes.at(0);
        QCOMPARE(ghost.id, u"Inactivity-Overnight away (not counted)"_qs);
        QCOMPARE(ghost.segments.first().windowTitle, u"Overnight away (not counted)"_qs);
        QCOMPARE(ghost.segments.first().id, segments.at(1).id);
        QCOMPARE(ghost.formattedLogPickerDuration(std::nullopt), u"5h 0m 0s"_qs);
        QCOMPARE(inactivity.processes.at(1).formattedLogPickerDuration(std::nullopt), afternoonText);
        QCOMPARE(inactivity.formattedLogPickerDuration(std::nullopt), appText);
    }

    // A non-inactivity record starting just after midnight keeps its window title, and its time
    // still counts as pending.
    void processGhostKeepsItsTitleAndCountsAsPending()
    {
        FixedClock clock(at(18, 0));
        const QList<Segment> segments{seg(u"Editor"_qs, u"main.cpp"_qs, at(0, 0, 10), at(2, 0))};
        const QList<AppGroup> apps = SegmentHierarchyBuilder::build(segments, std::nullopt);
        const AppGroup &editor = apps.first();
        QCOMPARE(titles(editor), QStringList{u"main.cpp"_qs});
        // It runs from 00:00:10 to 02:00:00, which is 7200 − 10 = 7190 s; the picker shows this as
        // 1h 59m 50s.
        QCOMPARE(editor.pendingLiveTotalSeconds(std::nullopt), 7190);
        QCOMPARE(editor.formattedLogPickerDuration(std::nullopt), u"1h 59m 50s"_qs);
    }

    // The segment being recorded counts up with the clock; a synced one counts in the live total only; an open
    // record nobody is recording counts nothing.
    void liveTotals()
    {
        const QString editor = u"Editor"_qs;
        // Closed 09:00–09:30, so 1800 s, and synced at 09:31: it counts toward the live total
        // only.
        const Segment synced = seg(editor, u"w"_qs, at(9, 0), at(9, 30), SegmentType::process, at(9, 31));
        // Start equals end, so the record is open; being the recording id, it counts up to the
        // clock: 10:05 − 10:00 = 300 s.
        const Segment live = seg(editor, u"w"_qs, at(10, 0), at(10, 0));
        // Also open, but not the recording id, so it adds nothing.
        const Segment orphan = seg(editor, u"w"_qs, at(8, 0), at(8, 0));
        const QList<Segment> segments{synced, live, orphan};
        FixedClock clock(at(10, 5));
        const ProcessGroup group = SegmentHierarchyBuilder::build(segments, live.id).first().processes.first();
        // 1800 synced + 300 live = 2100 s; the pending total below leaves out the synced 1800.
        QCOMPARE(group.liveTotalSeconds(live.id), 1800 + 300);
        QCOMPARE(group.pendingLiveTotalSeconds(live.id), 300);
        QCOMPARE(group.formattedLogPickerDuration(live.id), u"5m 0s"_qs);
        // The group was built earlier, yet after 61 s more the pending total reads 300 + 61 = 361.
        // So the totals read the clock at each query and are not fixed at build time.
        Clock::advanceMs(61'000);
        QCOMPARE(group.pendingLiveTotalSeconds(live.id), 361);
        QCOMPARE(group.pendingLiveTotalSeconds(std::nullopt), 0);   // not recording: the open record is an orphan
    }
};

// A Q_OBJECT class inside a .cpp needs its generated moc file included after the class.
QTEST_GUILESS_MAIN(TestSegmentHierarchy)
#include "tst_segment_hierarchy.moc"
