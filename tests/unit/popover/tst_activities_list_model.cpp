// The activities tree flattened for the list: after every change of the tree (values, new, moved and removed rows,
// expanding and collapsing) the list equals a fresh depth-first walk of the expanded rows, and it got there with
// the smallest changes (checked by QAbstractItemModelTester), never a reset.
#include "activities_list_model.h"
#include "activity_segments.h"
#include "test_support.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using namespace ActivityFixture;

struct Fixture
{
    QSet<QUuid> selection;
    ActivitiesModel tree{selection};
    ActivitiesListModel list;
    std::optional<QUuid> openId;

    Fixture() { list.setSourceModel(&tree); }

    void show(const QList<Segment> &segments)
    {
        tree.update(SegmentHierarchyBuilder::build(segments, openId), openId, {});
    }

    // "name@depth" of every shown row, walked afresh from the tree.
    QStringList expected(const QModelIndex &parent = {}, int depth = 0) const
    {
        QStringList out;
        for (int r = 0; r < tree.rowCount(parent); ++r) {
            const QModelIndex i = tree.index(r, 0, parent);
            out << i.data(ActivitiesModel::NameRole).toString() + u'@' + QString::number(depth);
            if (i.data(ActivitiesModel::ExpandedRole).toBool())
                out << expected(i, depth + 1);
        }
        return out;
    }
    QStringList shown() const
    {
        QStringList out;
        for (int r = 0; r < list.rowCount(); ++r) {
            const QModelIndex i = list.index(r);
            out << i.data(ActivitiesModel::NameRole).toString() + u'@' +
                       i.data(ActivitiesListModel::DepthRole).toString();
            if (list.sourceIndex(r).internalPointer() == nullptr)
                out << u"<lost source>"_s;
        }
        return out;
    }
    void expand(const QString &name, bool on = true)
    {
        for (int r = 0; r < list.rowCount(); ++r)
            if (list.index(r).data(ActivitiesModel::NameRole).toString() == name &&
                list.index(r).data(ActivitiesModel::ExpandedRole).toBool() != on) {
                list.toggleExpanded(r);
                return;
            }
        QFAIL(qPrintable(u"no row "_s + name));
    }
};

} // namespace

class TestActivitiesListModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void followsTheTree()
    {
        TestSupport::FixedClock clock(at(u"15:00:00"_s));
        Fixture f;
        QAbstractItemModelTester tester(&f.list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(&f.list, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&f.list, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&f.list, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&f.list, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&f.list, &QAbstractItemModel::dataChanged);
        const auto structural = [&] { return inserted.size() + removed.size() + moved.size() + reset.size(); };

        const Segment live = seg(u"Browser"_s, u"news"_s, u"14:00:00"_s, {});
        f.openId = live.id;
        QList<Segment> day{seg(u"Editor"_s, u"notes"_s, u"09:00:00"_s, u"10:00:00"_s),
                           seg(u"Editor"_s, u"notes"_s, u"10:30:00"_s, u"10:40:00"_s),
                           seg(u"Editor"_s, u"draft"_s, u"11:00:00"_s, u"12:00:00"_s),
                           seg(u"Chat"_s, u"team"_s, u"12:00:00"_s, u"12:10:00"_s), live};
        f.show(day);
        QCOMPARE(f.shown(), f.expected());
        QCOMPARE(f.list.rowCount(), 3);

        // Expanding shows the children, nested; collapsing a parent hides its expanded children too.
        f.expand(u"Editor"_s);
        f.expand(u"notes"_s);
        f.expand(u"Browser"_s);
        f.expand(u"news"_s);
        QCOMPARE(f.shown(), f.expected());
        QCOMPARE(f.list.rowCount(), 3 + 2 + 2 + 1 + 1);

        // Ticks: values only, on the live segment's three rows.
        reset.clear(), inserted.clear(), removed.clear(), moved.clear(), changed.clear();
        for (int tick = 0; tick < 3; ++tick) {
            Clock::advanceMs(1000);
            f.show(day);
        }
        QCOMPARE(structural(), 0);
        QCOMPARE(changed.size(), 9);

        // A newer segment in the older window moves that window (with its shown segments) up; a new application
        // and a new segment under a collapsed window appear where they belong.
        day.append(seg(u"Editor"_s, u"notes"_s, u"13:00:00"_s, u"13:05:00"_s));
        day.append(seg(u"Editor"_s, u"draft"_s, u"08:00:00"_s, u"08:05:00"_s));
        day.append(seg(u"Archive"_s, u"old"_s, u"07:00:00"_s, u"07:05:00"_s));
        f.show(day);
        QCOMPARE(f.shown(), f.expected());
        QVERIFY(moved.size() >= 1);

        // Collapsing the application hides its expanded window and its segments; expanding brings them back.
        f.expand(u"Editor"_s, false);
        QCOMPARE(f.shown(), f.expected());
        f.expand(u"Editor"_s);
        QCOMPARE(f.shown(), f.expected());
        QVERIFY(f.shown().contains(u"13:00 → 13:05@2"_s));

        // Another day: what is gone leaves, with its shown descendants.
        f.show({day[0], day[3]});
        QCOMPARE(f.shown(), f.expected());
        f.show({});
        QCOMPARE(f.list.rowCount(), 0);
        QCOMPARE(reset.size(), 0);
    }

    // A selection change reaches every shown row as a check-state change, in few signals.
    void selectionReachesShownRows()
    {
        TestSupport::FixedClock clock(at(u"15:00:00"_s));
        Fixture f;
        QList<Segment> day;
        for (int i = 0; i < 20; ++i)
            day << seg(u"Editor"_s, u"notes"_s, u"09:00:00"_s, u"09:01:00"_s);
        f.show(day);
        f.expand(u"Editor"_s);
        f.expand(u"notes"_s);
        QSignalSpy changed(&f.list, &QAbstractItemModel::dataChanged);
        f.selection.insert(day[0].id);
        f.tree.selectionChanged();
        QCOMPARE(changed.size(), 3);   // the application, the window, and one run of 20 segment rows
        QSet<int> reached;
        for (const auto &args : std::as_const(changed)) {
            QCOMPARE(args[2].value<QList<int>>(), QList<int>{ActivitiesModel::CheckStateRole});
            for (int r = args[0].value<QModelIndex>().row(); r <= args[1].value<QModelIndex>().row(); ++r)
                reached.insert(r);
        }
        QCOMPARE(reached.size(), f.list.rowCount());
        QCOMPARE(f.list.index(0).data(ActivitiesModel::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    }
};

QTEST_GUILESS_MAIN(TestActivitiesListModel)
#include "tst_activities_list_model.moc"
