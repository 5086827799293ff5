#pragma once
// DayView: one day's records as its history file holds them (the latest record per id, in file order) and the
// file's lines that yield no record, which every rewrite of the file writes back as they stand. The segment store
// keeps one for the day on display and, while another day is displayed, one for today, where recording goes on.
#include "segment.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

struct DayView
{
    QString dayKey;            // "yyyy-MM-dd"
    bool loaded = false;       // read from the day's file (false: a new store, or after sign-out)
    QList<Segment> segments;
    QList<QByteArray> unreadableLines;

    [[nodiscard]] bool holds(const QString &key) const { return loaded && key == dayKey; }
    // The record with the id, or -1. Ids are unique in the list; the one looked for is nearly always the newest,
    // so the search runs from the end.
    [[nodiscard]] qsizetype indexOf(const QUuid &id) const;
    // What is still to be logged (closed, not synced) and what is logged, in list order.
    [[nodiscard]] QList<Segment> pending() const;
    [[nodiscard]] QList<Segment> synced() const;
};
