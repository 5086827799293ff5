// The calendar's rules: Monday-first columns and weeks, the month grid's blanks and rows, the day types and the
// pills' texts, and the header's ordinal and month title.
#include "calendar_grid.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestCalendarGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Columns run 0 for Monday to 6 for Sunday. In the year-crossing row, 2 January 2027 is a
    // Saturday, so column 5, and its week began on Monday 28 December 2026; in the leap row, 29
    // February 2028 is a Tuesday, so column 1.
    void weekStartsOnMonday_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("column");
        QTest::addColumn<QDate>("monday");
        QTest::addRow("monday") << QDate(2026, 12, 7) << 0 << QDate(2026, 12, 7);
        QTest::addRow("sunday is the week's last day") << QDate(2026, 12, 13) << 6 << QDate(2026, 12, 7);
        QTest::addRow("week across a year") << QDate(2027, 1, 2) << 5 << QDate(2026, 12, 28);
        QTest::addRow("leap day") << QDate(2028, 2, 29) << 1 << QDate(2028, 2, 28);
    }
    void weekStartsOnMonday()
    {
        QFETCH(QDate, date);
        QFETCH(int, column);
        QFETCH(QDate, monday);
        QCOMPARE(CalendarGrid::column(date), column);
        QCOMPARE(CalendarGrid::startOfWeek(date), monday);
        // weekDays returns the seven dates of the week as QVariants, Monday first and Sunday last.
        const QVariantList week = CalendarGrid::weekDays(date);
        QCOMPARE(week.size(), 7);
        QCOMPARE(week.first().toDate(), monday);
        QCOMPARE(week.last().toDate(), monday.addDays(6));
    }

    // Any day of the month selects it, and rows equal the leading blanks plus the month's days,
    // rounded up to whole weeks. November 2026 starts on a Sunday: 6 + 30 = 36 cells, so 6 rows;
    // February 2027: 0 + 28 = 4 rows; February 2028: 1 + 29 = 30, so 5 rows; August 2026: 5 + 31 =
    // 36, so 6 rows.
    void monthGrid_data()
    {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<int>("leadingBlanks");
        QTest::addColumn<int>("rows");
        QTest::addRow("starts on a sunday: six blanks, six rows") << QDate(2026, 11, 17) << 6 << 6;
        QTest::addRow("february starting on a monday: four full rows") << QDate(2027, 2, 1) << 0 << 4;
        QTest::addRow("leap february starting on a tuesday") << QDate(2028, 2, 10) << 1 << 5;
        QTest::addRow("31 days from a saturday") << QDate(2026, 8, 31) << 5 << 6;
    }
    void monthGrid()
    {
        QFETCH(QDate, month);
        QFETCH(int, leadingBlanks);
        QFETCH(int, rows);
        // Each week is a list of seven cells: an invalid QVariant for a blank and a QDate for a
        // day.
        const QVariantList weeks = CalendarGrid::weeksInMonth(month);
        QCOMPARE(weeks.size(), rows);
        QList<QVariant> cells;
        for (const QVariant &week : weeks) {
            QCOMPARE(week.toList().size(), 7);
            cells.append(week.toList());
        }
        // Counting the invalid cells before the first date gives the leading blanks, which equal
        // the first day's Monday-based column.
        int blanks = 0;
        while (!cells[blanks].isValid())
            ++blanks;
        QCOMPARE(blanks, leadingBlanks);
        // Every day once, in order, and only blanks after the last.
        const QDate first(month.year(), month.month(), 1);
        for (int d = 0; d < first.daysInMonth(); ++d)
            QCOMPARE(cells[blanks + d].toDate(), first.addDays(d));
        for (qsizetype i = blanks + first.daysInMonth(); i < cells.size(); ++i)
            QVERIFY(!cells[i].isValid());
        QVERIFY(cells.size() - blanks - first.daysInMonth() < 7);   // no blank row at the end
    }

    // pillData takes the day, today and that day's entry: the type comes from comparing the day
    // with today; the label and ratio come from the entry only for past and current days,
    // otherwise "0h 00m" and 0; the pending flag is read from the entry even for a future day, and
    // is false when the entry is missing.
    void pills_data()
    {
        const QVariantMap entry{{u"label"_s, u"2:05:00"_s}, {u"ratio"_s, 0.26}, {u"hasPending"_s, true}};
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QVariantMap>("entry");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("pending");
        const QDate today(2026, 12, 12);
        QTest::addRow("past with an entry") << today.addDays(-1) << entry << int(CalendarGrid::Past) << u"2:05:00"_s
                                            << 0.26 << true;
        QTest::addRow("today without an entry") << today << QVariantMap() << int(CalendarGrid::Current) << u"0h 00m"_s
                                                << 0.0 << false;
        QTest::addRow("future ignores its entry's time") << today.addDays(1) << entry << int(CalendarGrid::Future)
                                                         << u"0h 00m"_s << 0.0 << true;
        // A ratio of 1.5 comes back as 1.0, while the label is passed through as given.
        QTest::addRow("ratio over a full day is capped")
            << today << QVariantMap{{u"label"_s, u"12:00:00"_s}, {u"ratio"_s, 1.5}} << int(CalendarGrid::Current)
            << u"12:00:00"_s << 1.0 << false;
    }
    void pills()
    {
        QFETCH(QDate, date);
        QFETCH(QVariantMap, entry);
        QFETCH(int, type);
        QFETCH(QString, label);
        QFETCH(double, ratio);
        QFETCH(bool, pending);
        const QVariantMap pill = CalendarGrid::pillData(date, QDate(2026, 12, 12), entry);
        QCOMPARE(pill.value(u"type"_s).toInt(), type);
        QCOMPARE(pill.value(u"loggedTimeLabel"_s).toString(), label);
        QCOMPARE(pill.value(u"loggedRatio"_s).toDouble(), ratio);
        QCOMPARE(pill.value(u"hasPendingTime"_s).toBool(), pending);
    }

    // The ordinal follows the day's last digit except in the teens, so 11, 12 and 13 take "th"
    // while 21, 22 and 23 take "st", "nd" and "rd".
    void headerTexts_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("label");
        QTest::addRow("1st") << QDate(2026, 12, 1) << u"Tuesday 1st"_s;
        QTest::addRow("2nd") << QDate(2026, 12, 2) << u"Wednesday 2nd"_s;
        QTest::addRow("3rd") << QDate(2026, 12, 3) << u"Thursday 3rd"_s;
        QTest::addRow("4th") << QDate(2026, 12, 4) << u"Friday 4th"_s;
        QTest::addRow("11th") << QDate(2026, 12, 11) << u"Friday 11th"_s;
        QTest::addRow("12th") << QDate(2026, 12, 12) << u"Saturday 12th"_s;
        QTest::addRow("13th") << QDate(2026, 12, 13) << u"Sunday 13th"_s;
        QTest::addRow("21st") << QDate(2026, 12, 21) << u"Monday 21st"_s;
        QTest::addRow("22nd") << QDate(2026, 12, 22) << u"Tuesday 22nd"_s;
        QTest::addRow("23rd") << QDate(2026, 12, 23) << u"Wednesday 23rd"_s;
        QTest::addRow("31st") << QDate(2026, 12, 31) << u"Thursday 31st"_s;
    }
    void headerTexts()
    {
        QFETCH(QDate, date);
        QFETCH(QString, label);
        QCOMPARE(CalendarGrid::currentDateLabel(date), label);
    }

    // The title is the full month name, an apostrophe and the two-digit year. shiftMonth always
    // lands on the 1st of the target month, so 31 December plus one gives 1 January 2027, and 31
    // March minus one gives 1 February without overflowing into March.
    void monthSwitching()
    {
        QCOMPARE(CalendarGrid::monthTitle(QDate(2026, 12, 12)), u"December '26"_s);
        QCOMPARE(CalendarGrid::shiftMonth(QDate(2026, 12, 31), 1), QDate(2027, 1, 1));
        QCOMPARE(CalendarGrid::shiftMonth(QDate(2026, 3, 31), -1), QDate(2026, 2, 1));
    }
};

QTEST_GUILESS_MAIN(TestCalendarGrid)
#include "tst_calendar_grid.moc"
