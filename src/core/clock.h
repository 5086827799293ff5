#pragma once
// The one source of "now" for the recording core. Wall clock by default; tests set or advance it instead of sleeping.
#include <QDateTime>
#include <QtGlobal>

class Clock
{
public:
    // Wall-clock seconds since the epoch times 1000, truncated toward zero.
    [[nodiscard]] static qint64 nowMs();
    [[nodiscard]] static QDateTime now() { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
    // Milliseconds of real time on a clock nobody sets (it goes on during suspend): what the wall clock is checked
    // against to notice it being set.
    [[nodiscard]] static qint64 elapsedMs();

    // Test seam: freeze the clock at a value, move it, or go back to the wall clock. Setting and advancing move the
    // elapsed clock along (time passes); jumpMs moves the wall clock alone, as a person or a time server setting it.
    static void setNowMs(qint64 ms);
    static void advanceMs(qint64 deltaMs);
    static void jumpMs(qint64 deltaMs);
    static void reset();
    [[nodiscard]] static bool isFixed();
};
