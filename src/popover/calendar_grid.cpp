/*
 * Static calendar arithmetic and labels for the QML week strip and month grid. column and
 * startOfWeek place dates on a Monday-first grid, and weekDays and weeksInMonth lay their rows out
 * from it. dateType sorts a day against today, pillData turns a day's entry into what a pill
 * draws, and labels use a fixed US English locale.
 */
#include "calendar_grid.h"

#include "clock.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace {
const QString kEmptyLabel = u"0h 00m"_s;
// The screens are in English, and the ordinal suffix only makes sense after English names.
const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}
} // namespace

int CalendarGrid::column(const QDate &date)
{
    // A Wednesday has dayOfWeek 3, so column 2; Sunday's 7 gives column 6.
    return date.dayOfWeek() - 1;   // Qt counts Monday as 1
}

QDate CalendarGrid::startOfWeek(const QDate &date)
{
    return date.isValid() ? date.addDays(-column(date)) : date;
}

QVariantList CalendarGrid::weekDays(const QDate &reference)
{
    QVariantList days;
    const QDate monday = startOfWeek(reference);
    if (!monday.isValid())
        return days;
    for (int i = 0; i < 7; ++i)
        days.append(monday.addDays(i));
    return days;
}

QVariantList CalendarGrid::weeksInMonth(const QDate &anyDayOfMonth)
{
    QVariantList rows;
    if (!anyDayOfMonth.isValid())
        return rows;
    const QDate first(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
    const int days = first.daysInMonth();
    QVariantList row;
    // Leading nulls pad the first row up to the first day's column: a month starting on a Thursday
    // gets three blanks.
    for (int i = 0; i < column(first); ++i)
        row.append(QVariant());
    for (int day = 0; day < days; ++day) {
        row.append(first.addDays(day));
        if (row.size() == 7) {
            rows.append(QVariant(row));
            row.clear();
        }
    }
    // A month ending on a Sunday leaves row empty here, so no all-blank row is added.
    if (!row.isEmpty()) {
        while (row.size() < 7)
            row.append(QVariant());
        rows.append(QVariant(row));
    }
    return rows;
}

CalendarGrid::DatePillType CalendarGrid::dateType(const QDate &date, const QDate &today)
{
    if (date < today)
        return Past;
    return date == today ? Current : Future;
}

QVariantMap CalendarGrid::pillData(const QDate &date, const QDate &today, const QVariantMap &entry)
{
    const DatePillType type = dateType(date, today);
    const bool future = type == Future;
    const QString label = entry.value(u"label"_s).toString();
    // Future days show the empty label and a zero ratio whatever the entry holds. Other days have
    // their ratio clamped to 0..1, and a missing key reads as 0 or false.
    return {
        {u"type"_s, type},
        {u"loggedTimeLabel"_s, future || label.isEmpty() ? kEmptyLabel : label},
        {u"loggedRatio"_s, future ? 0.0 : qBound(0.0, entry.value(u"ratio"_s).toDouble(), 1.0)},
        {u"hasPendingTime"_s, entry.value(u"hasPending"_s).toBool()},
    };
}

QString CalendarGrid::ordinalSuffix(int day)
{
    // 11, 12 and 13 are checked before the last digit: 12 gives "th", 22 gives "nd".
    if (day % 100 >= 11 && day % 100 <= 13)
        return u"th"_s;
    switch (day % 10) {
    case 1:
        return u"st"_s;
    case 2:
        return u"nd"_s;
    case 3:
        return u"rd"_s;
    default:
        return u"th"_s;
    }
}

QString CalendarGrid::currentDateLabel(const QDate &date)
{
    return english().toString(date, u"dddd"_s) + u' ' + QString::number(date.day()) + ordinalSuffix(date.day());
}

QString CalendarGrid::monthTitle(const QDate &month)
{
    return english().toString(month, u"MMMM ''yy"_s);
}

QDate CalendarGrid::shiftMonth(const QDate &month, int months)
{
    // Moving to the 1st first means 31 January plus one month is 1 February, not a clamped day.
    return QDate(month.year(), month.month(), 1).addMonths(months);
}

QDate CalendarGrid::today()
{
    return Clock::now().date();
}
