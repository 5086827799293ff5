#pragma once
// The calendar's rules, for the week strip and the month grid: weeks start on Monday, a day is past, current or
// future against today, and each pill's texts come from the day's logged-time entry.
#include <QDate>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class CalendarGrid : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum DatePillType { Past, Current, Future };
    Q_ENUM(DatePillType)

    using QObject::QObject;

    // Monday is column 0, Sunday column 6.
    Q_INVOKABLE static int column(const QDate &date);
    Q_INVOKABLE static QDate startOfWeek(const QDate &date);
    // Monday to Sunday of the week holding the date.
    Q_INVOKABLE static QVariantList weekDays(const QDate &reference);
    // The month's rows of seven cells: a date, or null for the blanks before the first and after the last day.
    // A row without a date is not added.
    Q_INVOKABLE static QVariantList weeksInMonth(const QDate &anyDayOfMonth);
    Q_INVOKABLE static DatePillType dateType(const QDate &date, const QDate &today);
    // {"loggedTimeLabel", "loggedRatio", "hasPendingTime", "type"} of a pill. entry: the day's {"label", "ratio",
    // "hasPending"}, or empty when the day has nothing logged.
    Q_INVOKABLE static QVariantMap pillData(const QDate &date, const QDate &today, const QVariantMap &entry);
    // "st", "nd", "rd" or "th" for a day of the month.
    Q_INVOKABLE static QString ordinalSuffix(int day);
    // "Tuesday 22nd".
    Q_INVOKABLE static QString currentDateLabel(const QDate &date);
    // "December '26".
    Q_INVOKABLE static QString monthTitle(const QDate &month);
    // The first day of the month `months` away from the date's month.
    Q_INVOKABLE static QDate shiftMonth(const QDate &month, int months);
    // Whether two dates are the same day (false when either is not a date).
    Q_INVOKABLE static bool sameDay(const QDate &a, const QDate &b) { return a.isValid() && a == b; }
    Q_INVOKABLE static int dayOfMonth(const QDate &date) { return date.day(); }
    // Today on the application's clock.
    Q_INVOKABLE static QDate today();
};
