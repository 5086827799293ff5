/*
 * Each formatter splits a count of seconds into hours, minutes and seconds by integer division and
 * remainder. The forms differ only in which units they show and which zero parts they drop, so a
 * caller picks one by where the text appears. For example, clock(3725) gives "1:02:05" and
 * dayScreenParts(3725) gives [1 h, 2 min, 5 s].
 */
#include "duration_text.h"

#include <algorithm>

QString DurationText::full(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1s").arg(seconds % 60);
    if (seconds < 3600)
        return QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1h %2m %3s").arg(seconds / 3600).arg((seconds % 3600) / 60).arg(seconds % 60);
}

QString DurationText::compact(qint64 seconds)
{
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds % 3600) / 60;
    const qint64 r = seconds % 60;
    // From an hour up, seconds are dropped, and minutes too when fewer than 60 seconds remain past
    // the hour: 3661 gives "1h 1m", while 3630 gives "1h" because 3630 % 3600 = 30.
    if (seconds >= 3600)
        return seconds % 3600 < 60 ? QStringLiteral("%1h").arg(h) : QStringLiteral("%1h %2m").arg(h).arg(m);
    if (seconds < 60)
        return QStringLiteral("%1s").arg(r);
    return r == 0 ? QStringLiteral("%1m").arg(m) : QStringLiteral("%1m %2s").arg(m).arg(r);
}

QString DurationText::clock(qint64 seconds)
{
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                             static_cast<long long>((seconds % 3600) / 60), static_cast<long long>(seconds % 60));
}

QList<DurationText::Part> DurationText::dayScreenParts(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    const Part s{seconds % 60, QStringLiteral("s")};
    if (seconds < 60)
        return {s};
    const Part min{(seconds % 3600) / 60, QStringLiteral("min")};
    if (seconds < 3600)
        return {min, s};
    return {{seconds / 3600, QStringLiteral("h")}, min, s};
}
