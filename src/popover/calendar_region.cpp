/*
 * Holds the selected date and a per-day map of calendar cells for QML, and turns a day's seconds
 * into a cell's clock label and working-day ratio. Both setters emit on every call, and
 * calendarDay hands a cell out under the keys pillData reads.
 */
#include "calendar_region.h"

#include "duration_text.h"

#include <algorithm>

CalendarRegion::CalendarRegion(QDateTime selectedDate, QObject *parent)
    : QObject(parent), m_selectedDate(std::move(selectedDate))
{
}

void CalendarRegion::setSelectedDate(const QDateTime &date)
{
    m_selectedDate = date;
    Q_EMIT selectedDateChanged();
}

void CalendarRegion::setCalendarLoggedData(QMap<QDate, CalendarDay> data)
{
    m_calendarLoggedData = std::move(data);
    Q_EMIT calendarLoggedDataChanged();
}

QVariantMap CalendarRegion::calendarDay(const QDate &day) const
{
    const auto it = m_calendarLoggedData.constFind(day);
    if (it == m_calendarLoggedData.cend())
        return {};
    return {{QStringLiteral("label"), it->label},
            {QStringLiteral("ratio"), it->ratio},
            {QStringLiteral("hasPending"), it->hasPending}};
}

CalendarRegion::CalendarDay CalendarRegion::cell(qint64 seconds, int workDayLengthMinutes, bool hasPending)
{
    return CalendarDay{DurationText::clock(seconds), calendarRatio(seconds, workDayLengthMinutes), hasPending};
}

double CalendarRegion::calendarRatio(qint64 seconds, int workDayLengthMinutes)
{
    // Without a working-day length there is nothing to compare with (and no division by zero).
    if (workDayLengthMinutes <= 0 || seconds <= 0)
        return 0;
    // Hours over working-day hours, capped at 1. Four hours against a 480-minute day gives 4 / 8 =
    // 0.5, and ten hours gives 1.
    return std::min(1.0, (static_cast<double>(seconds) / 3600.0) / (workDayLengthMinutes / 60.0));
}
