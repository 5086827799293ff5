#include "clock.h"

#include <atomic>
#include <chrono>
#include <limits>

#include <time.h>

namespace {
constexpr qint64 kWallClock = std::numeric_limits<qint64>::min();
std::atomic<qint64> fixedNow{kWallClock};
// While fixed: the wall clock minus the elapsed clock, changed only by a jump.
std::atomic<qint64> fixedOffset{0};
}

qint64 Clock::nowMs()
{
    const qint64 fixed = fixedNow.load(std::memory_order_relaxed);
    if (fixed != kWallClock)
        return fixed;
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

qint64 Clock::elapsedMs()
{
    const qint64 fixed = fixedNow.load(std::memory_order_relaxed);
    if (fixed != kWallClock)
        return fixed - fixedOffset.load(std::memory_order_relaxed);
    // CLOCK_BOOTTIME, not CLOCK_MONOTONIC: the latter stands still during suspend, and every wake would look like
    // the wall clock jumping forward.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

void Clock::setNowMs(qint64 ms) { fixedNow.store(ms); }
void Clock::advanceMs(qint64 deltaMs) { fixedNow.store(nowMs() + deltaMs); }
void Clock::jumpMs(qint64 deltaMs)
{
    fixedOffset.store(fixedOffset.load() + deltaMs);
    advanceMs(deltaMs);
}
void Clock::reset()
{
    fixedNow.store(kWallClock);
    fixedOffset.store(0);
}
bool Clock::isFixed() { return fixedNow.load() != kWallClock; }
