#pragma once
// The liveness mark: a small file beside the history, rewritten every kIntervalMs while an application's segment is
// open (the first time one interval after its start), holding that segment's id and the time. After a crash or a
// power cut the history shows the segment still open; orphan recovery then ends it at the mark plus at most one
// interval instead of at the next start, so the time the recorder was not running is not counted as work. A mark
// older than the record bounds it just as well (the recorder would have marked it within an interval had it lived),
// so a segment's start writes no mark and an away stretch none at all. Nor is it flushed: a mark lost to a power cut
// only makes recovery end a record sooner. The history file format does not change.
#include "file_access.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace LivenessMark {

// A minute: the day is not kept finer than that anyway (a person counts as present until a minute without input), and
// the mark is the one thing that wakes the program while a window stays in front.
inline constexpr int kIntervalMs = 60'000;

struct Mark
{
    QUuid id;
    qint64 timeMs = 0;
};

// "<data directory>/.liveness": hidden, so listings, pruning and migration leave it alone.
[[nodiscard]] QString path(const QString &dataDirectory);
FileResult write(FileAccess &files, const QString &dataDirectory, const Mark &mark);
// The mark, or nullopt when there is none or it cannot be read.
[[nodiscard]] std::optional<Mark> read(const FileAccess &files, const QString &dataDirectory);

// Where orphan recovery ends an open record that started at startMs, found at nowMs: at the mark plus one interval
// when the mark names it; at the mark when it names a later record (this one had ended by then); at its start plus
// one interval when the mark is older than it; at nowMs without a mark. Never before its start nor past the end of
// its start's local day.
[[nodiscard]] qint64 orphanEnd(const QUuid &id, qint64 startMs, qint64 nowMs, const std::optional<Mark> &mark);

} // namespace LivenessMark
