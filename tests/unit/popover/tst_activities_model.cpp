// The activities tree: the tri-state selection rules, what each row shows, and updates in place (values through
// dataChanged; inserts, removals and moves only where the tree's shape changed), checked by QAbstractItemModelTester.
#include "activities_model.h"
#include "activity_segments.h"
#include "test_support.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using namespace ActivityFixture;

QList<QUuid> ids(std::initializer_list<Segment> segments)
{
    QList<QUuid> out;
    for (const Segment &s : segments)
        out.append(s.id);
    return out;
}

// The model, the selection it reads, and counters of every structural signal.
struct Fixture
{
    QSet<QUuid> selection;
    ActivitiesModel model{selection};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy removed{&model, &QAbstractItemModel::rowsRemoved};
    QSignalSpy moved{&model, &QAbstractItemModel::rowsMoved};
    QSignalSpy changed{&model, &QAbstractItemModel::dataChanged};
    QSignalSpy layout{&model, &QAbstractItemModel::layoutChanged};
    std::optional<QUuid> openId;

    void show(const QList<Segment> &segments)
    {
        model.update(SegmentHierarchyBuilder::build(segments, openId), openId, {});
    }
    void clearSpies()
    {
        for (QSignalSpy *spy : {&inserted, &removed, &moved, &changed, &layout})
            spy->clear();
    }
    [[nodiscard]] int structural() const
    {
        return int(inserted.size() + removed.size() + moved.size() + layout.size()) + model.resetCount();
    }
    QModelIndex app(const QString &name)
    {
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.index(r, 0).data(ActivitiesModel::NameRole).toString() == name)
                return model.index(r, 0);
        return {};
    }
};

} // namespace

class TestActivitiesModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void selectionRules_data()
    {
        QTest::addColumn<int>("pending");
        QTest::addColumn<QList<int>>("selected");   // indexes into the pending ids, or -1 for an unrelated id
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("afterToggle");       // how many of the pending ids are selected after toggling
        using S = ActivitySelection::State;
        QTest::addRow("none of three") << 3 << QList<int>{} << int(S::none) << 3;
        QTest::addRow("one of three: some") << 3 << QList<int>{1} << int(S::some) << 3;
        QTest::addRow("all three: toggling clears") << 3 << QList<int>{0, 1, 2} << int(S::all) << 0;
        QTest::addRow("only unrelated ids") << 2 << QList<int>{-1} << int(S::none) << 2;
        QTest::addRow("nothing pending") << 0 << QList<int>{-1} << int(S::none) << 0;
    }
    void selectionRules()
    {
        QFETCH(int, pending);
        QFETCH(QList<int>, selected);
        QFETCH(int, state);
        QFETCH(int, afterToggle);
        QList<QUuid> p;
        for (int i = 0; i < pending; ++i)
            p.append(QUuid::createUuid());
        QSet<QUuid> s;
        const QUuid unrelated = QUuid::createUuid();
        for (int i : selected)
            s.insert(i < 0 ? unrelated : p[i]);
        QCOMPARE(int(ActivitySelection::stateOf(p, s)), state);
        const QSet<QUuid> toggled = ActivitySelection::toggleAll(p, s);
        QCOMPARE(int(std::count_if(p.cbegin(), p.cend(), [&](const QUuid &id) { return toggled.contains(id); })),
                 afterToggle);
        QCOMPARE(toggled.contains(unrelated), s.contains(unrelated));   // other rows' ticks stay
    }

    // An application with pending, logged, open and ghost segments: what its rows show and which ids a checkbox
    // acts on.
    void rowsShowTheTree()
    {
        TestSupport::FixedClock clock(at(u"15:00:00"_s));
        Fixture f;
        const Segment a = seg(u"Editor"_s, u"notes"_s, u"09:05:30"_s, u"09:47:10"_s);
        const Segment b = seg(u"Editor"_s, u""_s, u"10:00:00"_s, u"10:10:00"_s);
        const Segment logged = seg(u"Editor"_s, u"notes"_s, u"08:00:00"_s, u"08:30:00"_s, true);
        const Segment live = seg(u"Editor"_s, u"draft"_s, u"14:50:00"_s, QString());
        const Segment ghost = seg(u"Inactivity"_s, u"Away from keyboard"_s, u"01:00:00"_s, u"06:00:00"_s, false,
                                  SegmentType::inactivity);
        const Segment away = seg(u"Inactivity"_s, u"Away from keyboard"_s, u"12:00:00"_s, u"12:30:00"_s, false,
                                 SegmentType::inactivity);
        f.openId = live.id;
        f.show({a, b, logged, live, ghost, away});

        QCOMPARE(f.model.rowCount(), 2);
        const QModelIndex editor = f.app(u"Editor"_s);
        QCOMPARE(editor.row(), 0);   // inactivity sorts last
        QCOMPARE(editor.data(ActivitiesModel::PendingCountRole).toInt(), 2);
        QCOMPARE(editor.data(ActivitiesModel::OpenCountRole).toInt(), 1);
        QCOMPARE(editor.data(ActivitiesModel::SyncedCountRole).toInt(), 1);
        QVERIFY(!editor.data(ActivitiesModel::AllSyncedRole).toBool());
        // Pending 41m 40s + 10m, and the live segment's 10 minutes so far.
        QCOMPARE(editor.data(ActivitiesModel::DurationTextRole).toString(), u"1h 1m 40s"_s);
        QCOMPARE(QSet<QUuid>(f.model.pendingIds(editor).cbegin(), f.model.pendingIds(editor).cend()),
                 (QSet<QUuid>{a.id, b.id}));

        // Windows newest first: draft (live), the untitled one, notes.
        QCOMPARE(f.model.rowCount(editor), 3);
        QCOMPARE(f.model.index(0, 0, editor).data(ActivitiesModel::NameRole).toString(), u"draft"_s);
        QVERIFY(!f.model.index(0, 0, editor).data(ActivitiesModel::HasCheckboxRole).toBool());   // open only
        QCOMPARE(f.model.index(1, 0, editor).data(ActivitiesModel::NameRole).toString(), u"(No title)"_s);
        const QModelIndex notes = f.model.index(2, 0, editor);
        QCOMPARE(f.model.rowCount(notes), 2);
        const QModelIndex aRow = f.model.index(0, 0, notes);
        QCOMPARE(aRow.data(ActivitiesModel::NameRole).toString(), u"09:05 → 09:47"_s);
        QCOMPARE(aRow.data(ActivitiesModel::SegmentIdRole).toString(), uuidString(a.id));
        QVERIFY(f.model.index(1, 0, notes).data(ActivitiesModel::AllSyncedRole).toBool());
        QVERIFY(!f.model.index(1, 0, notes).data(ActivitiesModel::HasCheckboxRole).toBool());
        QVERIFY(f.model.index(0, 0, f.model.index(0, 0, editor)).data(ActivitiesModel::LiveRole).toBool());

        // Ticking one of the application's two pending segments makes it partly checked.
        f.selection.insert(a.id);
        f.model.selectionChanged();
        QCOMPARE(editor.data(ActivitiesModel::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        QCOMPARE(notes.data(ActivitiesModel::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(aRow.data(ActivitiesModel::CheckStateRole).toInt(), int(Qt::Checked));

        // The overnight row comes first and shows its whole length; the application row never ticks it.
        const QModelIndex inactivity = f.app(u"Inactivity"_s);
        QCOMPARE(f.model.index(0, 0, inactivity).data(ActivitiesModel::NameRole).toString(),
                 SegmentHierarchy::overnightAwayTitle());
        QCOMPARE(f.model.pendingIds(inactivity), ids({away}));
        QCOMPARE(inactivity.data(ActivitiesModel::DurationTextRole).toString(), u"5h 30m 0s"_s);
    }

    // Ticks over a recording day change values only; new windows and applications are inserted, a reordered window
    // is moved, a day switch removes; expansion survives every update.
    void updatesInPlace()
    {
        TestSupport::FixedClock clock(at(u"15:00:00"_s));
        Fixture f;
        const Segment notes = seg(u"Editor"_s, u"notes"_s, u"09:00:00"_s, u"10:00:00"_s);
        const Segment draft = seg(u"Editor"_s, u"draft"_s, u"10:00:00"_s, u"11:00:00"_s);
        const Segment live = seg(u"Browser"_s, u"news"_s, u"14:00:00"_s, QString());
        f.openId = live.id;
        QList<Segment> day{notes, draft, live};
        f.show(day);
        const QModelIndex editor = f.app(u"Editor"_s);
        QVERIFY(f.model.setData(editor, true, ActivitiesModel::ExpandedRole));
        f.clearSpies();

        for (int tick = 0; tick < 5; ++tick) {
            Clock::advanceMs(1000);
            f.show(day);
        }
        QCOMPARE(f.structural(), 0);
        // Per tick: the live segment row, its window row and its application row.
        QCOMPARE(f.changed.size(), 15);
        for (const QList<QVariant> &args : std::as_const(f.changed)) {
            const QModelIndex topLeft = args[0].value<QModelIndex>();
            QCOMPARE(topLeft, args[1].value<QModelIndex>());
            QVERIFY(topLeft == f.app(u"Browser"_s) || topLeft.parent() == f.app(u"Browser"_s) ||
                    topLeft.parent().parent() == f.app(u"Browser"_s));
        }

        // A segment in the older window: that window moves to the top.
        f.clearSpies();
        day.append(seg(u"Editor"_s, u"notes"_s, u"12:00:00"_s, u"12:05:00"_s));
        f.show(day);
        QCOMPARE(f.moved.size(), 1);
        QCOMPARE(f.inserted.size(), 1);   // the new segment row
        QCOMPARE(f.removed.size(), 0);
        QCOMPARE(f.model.index(0, 0, editor).data(ActivitiesModel::NameRole).toString(), u"notes"_s);

        // A new application.
        f.clearSpies();
        day.append(seg(u"Chat"_s, u"team"_s, u"13:00:00"_s, u"13:10:00"_s));
        f.show(day);
        QCOMPARE(f.inserted.size(), 1);
        QVERIFY(!f.inserted[0][0].value<QModelIndex>().isValid());
        QCOMPARE(f.moved.size() + f.removed.size(), 0);

        // Another day: the rows that are not there any more go, the expansion of those that stay is kept.
        f.clearSpies();
        f.show({notes});
        QVERIFY(f.removed.size() >= 2);
        QCOMPARE(f.model.rowCount(), 1);
        QVERIFY(f.app(u"Editor"_s).data(ActivitiesModel::ExpandedRole).toBool());
        QCOMPARE(f.model.resetCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestActivitiesModel)
#include "tst_activities_model.moc"
