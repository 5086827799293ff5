#pragma once
// CalendarRegion: the day the popover displays and the calendar's cells, one per day with recorded or logged time.
// The cells are replaced as a whole by each load; the calendar reads them through calendarDay().
#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class CalendarRegion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The popover's view model owns its regions")

    Q_PROPERTY(QDateTime selectedDate READ selectedDate NOTIFY selectedDateChanged)

public:
    // One calendar cell.
    struct CalendarDay
    {
        QString label;         // "h:mm:ss"
        double ratio = 0;      // of the working day, 0 to 1
        bool hasPending = false;
        friend bool operator==(const CalendarDay &, const CalendarDay &) = default;
    };

    explicit CalendarRegion(QDateTime selectedDate, QObject *parent = nullptr);

    [[nodiscard]] QDateTime selectedDate() const { return m_selectedDate; }
    void setSelectedDate(const QDateTime &date);
    [[nodiscard]] const QMap<QDate, CalendarDay> &calendarLoggedData() const { return m_calendarLoggedData; }
    void setCalendarLoggedData(QMap<QDate, CalendarDay> data);
    // The cell of one day: {"label", "ratio", "hasPending"}, or an empty map when the day has no entry.
    Q_INVOKABLE QVariantMap calendarDay(const QDate &day) const;

    [[nodiscard]] static CalendarDay cell(qint64 seconds, int workDayLengthMinutes, bool hasPending);
    [[nodiscard]] static double calendarRatio(qint64 seconds, int workDayLengthMinutes);

Q_SIGNALS:
    // Every assignment announces itself, also one to the same day: the store announced a reload.
    void selectedDateChanged();
    void calendarLoggedDataChanged();

private:
    QDateTime m_selectedDate;
    QMap<QDate, CalendarDay> m_calendarLoggedData;
};
