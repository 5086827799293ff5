/*
 * Lookups over the day's segment list: a backward search by id, and two filters that copy the
 * pending and the synced records out in list order.
 */
#include "day_view.h"

qsizetype DayView::indexOf(const QUuid &id) const
{
    for (qsizetype i = segments.size() - 1; i >= 0; --i)
        if (segments.at(i).id == id)
            return i;
    return -1;
}

QList<Segment> DayView::pending() const
{
    QList<Segment> out;
    for (const Segment &s : segments)
        if (s.isPending())
            out.append(s);
    return out;
}

QList<Segment> DayView::synced() const
{
    QList<Segment> out;
    for (const Segment &s : segments)
        if (s.isSynced())
            out.append(s);
    return out;
}
