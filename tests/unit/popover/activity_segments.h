#pragma once
// Segments of one fixed day for the activity list's tests.
#include "segment.h"

#include <QDateTime>
#include <QUuid>

namespace ActivityFixture {

inline const QString kDay = QStringLiteral("2026-12-11");

// Epoch milliseconds of "hh:mm:ss" on kDay (local time).
inline qint64 at(const QString &hhmmss)
{
    return QDateTime::fromString(kDay + QLatin1Char('T') + hhmmss, Qt::ISODate).toMSecsSinceEpoch();
}

// A segment of kDay; an empty `to` leaves it open.
inline Segment seg(const QString &app, const QString &title, const QString &from, const QString &to,
                   bool synced = false, SegmentType type = SegmentType::process)
{
    Segment s;
    s.id = QUuid::createUuid();
    s.date = kDay;
    s.appName = app;
    s.windowTitle = title;
    s.startTime = at(from);
    s.endTime = to.isEmpty() ? s.startTime : at(to);
    s.type = type;
    if (synced)
        s.syncedAt = s.endTime;
    return s;
}

} // namespace ActivityFixture
