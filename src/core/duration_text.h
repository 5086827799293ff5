#pragma once
// Every duration a person reads is written here: the long form of the lists, reports and the command line
// ("1h 2m 5s"), the short form of partly logged applications ("1h 2m"), the calendar's clock form ("1:02:05") and the
// day screen's pieces ("1h 2min 5s", whose units the screen draws in their own colour).
#include <QList>
#include <QString>

namespace DurationText {
// "{s}s", "{m}m {s}s", "{h}h {m}m {s}s".
[[nodiscard]] QString full(qint64 seconds);
// "{s}s", "{m}m" or "{m}m {s}s", "{h}h" or "{h}h {m}m".
[[nodiscard]] QString compact(qint64 seconds);

// "{h}:{mm}:{ss}".
[[nodiscard]] QString clock(qint64 seconds);

struct Part
{
    qint64 value;
    QString unit;   // "h", "min" or "s"
};
// [s], [min, s] or [h, min, s]; below zero reads as zero.
[[nodiscard]] QList<Part> dayScreenParts(qint64 seconds);
} // namespace DurationText
