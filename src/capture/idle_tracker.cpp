#include "idle_tracker.h"

#include "capture_log.h"
#include "clock.h"
#include "config.h"
#include "idle_source.h"
#include "power_events.h"
#include "repeating_timer.h"
#include "segment_store.h"

#include <QMetaMethod>
#include <algorithm>
#include <cmath>

namespace {
// About 68 years: keeps every conversion to whole seconds and milliseconds in range.
constexpr double kMaxReadingSeconds = 2147483647.0;
}

IdleTracker::IdleTracker(SegmentStore &store, IdleSource &idleSource, PowerEvents &power, QObject *parent)
    : QObject(parent), m_store(store), m_idleSource(idleSource), m_power(power), m_lastActivityTimeMs(Clock::nowMs())
{
}

double IdleTracker::systemIdleSeconds() { return m_idleSource.secondsSinceLastInput(); }

void IdleTracker::setThreshold(int seconds)
{
    m_threshold = seconds;
    m_idleClock.reset();
    watchNextCrossing();
}

IdleClock &IdleTracker::idleClock()
{
    if (!m_idleClock)
        m_idleClock.emplace(static_cast<double>(m_threshold));
    return *m_idleClock;
}

std::optional<double> IdleTracker::samplerTolerance() const
{
    if (!m_idleTimer)
        return std::nullopt;
    return m_idleTimer->tolerance();
}

std::optional<double> IdleTracker::samplerIntervalSeconds() const
{
    if (!m_idleTimer)
        return std::nullopt;
    return m_idleTimer->intervalSeconds();
}

void IdleTracker::startMonitoring()
{
    if (!Config::idleTrackingEnabled()) {
        qCDebug(lcIdleTracker) << "Idle tracking is disabled; not monitoring";
        return;
    }
    // A second start without a stop would leave a second sampler and double observers behind.
    if (isMonitoring())
        return;
    m_sleepObserver = connect(&m_power, &PowerEvents::screensDidSleep, this, &IdleTracker::handleScreensDidSleep);
    m_wakeObserver = connect(&m_power, &PowerEvents::screensDidWake, this, &IdleTracker::handleScreensDidWake);
    // Nothing between two marks can change the decision, so where the source posts them nothing samples.
    m_markObserver = connect(&m_idleSource, &IdleSource::markCrossed, this, &IdleTracker::checkIdleState);
    m_watching = true;
    watchNextCrossing();
    qCDebug(lcIdleTracker).noquote()
        << QStringLiteral("Started idle monitoring from the system idle clock (threshold: %1s, %2)")
               .arg(m_threshold)
               .arg(m_watching ? QStringLiteral("by its events") : QStringLiteral("sampled every second"));
}

void IdleTracker::stopMonitoring()
{
    if (m_sleepObserver)
        disconnect(m_sleepObserver);
    if (m_wakeObserver)
        disconnect(m_wakeObserver);
    m_sleepObserver = {};
    m_wakeObserver = {};
    if (m_watching) {
        disconnect(m_markObserver);
        m_markObserver = {};
        m_idleSource.unwatch();
        m_watching = false;
    }
    // Deferred: this may run inside a tick of the sampler itself.
    if (m_idleTimer) {
        m_idleTimer->stop();
        m_idleTimer->deleteLater();
        m_idleTimer = nullptr;
    }
    if (m_isIdle)
        endIdlePeriod();
    qCDebug(lcIdleTracker) << "Stopped idle monitoring";
}

void IdleTracker::checkIdleState()
{
    sample();
    watchNextCrossing();
}

void IdleTracker::sample()
{
    double seconds = systemIdleSeconds();
    // Sources promise finite, non-negative readings; a broken one must not reach the integer conversions below.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    seconds = std::min(seconds, kMaxReadingSeconds);
    const qint64 now = Clock::nowMs();
    m_lastActivityTimeMs = now - std::llround(seconds * 1000.0);
    m_idleSeconds = static_cast<int>(seconds);
    const IdleClock::Action action = idleClock().observe(seconds, now, m_isIdle);
    switch (action.kind) {
    case IdleClock::Action::Kind::startIdle:
        startIdlePeriod();
        break;
    case IdleClock::Action::Kind::endIdle:
        endIdlePeriod();
        break;
    case IdleClock::Action::Kind::none:
        break;
    }
}

void IdleTracker::watchNextCrossing()
{
    if (!m_watching)
        return;
    bool watching = false;
    if (!m_isIdle) {
        watching = m_idleSource.watch(IdleSource::Crossing::reaches, idleClock().threshold());
    } else {
        // Idle ends on a reading below the one before: without one, take it now.
        if (!idleClock().previousIdleSeconds())
            sample();
        if (const std::optional<double> previous = idleClock().previousIdleSeconds())
            watching = m_idleSource.watch(IdleSource::Crossing::dropsBelow, *previous);
        else
            watching = m_idleSource.watch(IdleSource::Crossing::reaches, idleClock().threshold());
    }
    if (watching)
        return;
    // A source that cannot watch (or no longer can, its display gone) is sampled instead.
    m_watching = false;
    disconnect(m_markObserver);
    m_markObserver = {};
    m_idleSource.unwatch();
    // The sampler is this object's child: a destroyed tracker takes it along and never samples.
    m_idleTimer = kelvoraRepeating(kSampleIntervalSeconds, this, [this](RepeatingTimer *) { checkIdleState(); });
}

void IdleTracker::startIdlePeriod()
{
    if (m_isIdle)
        return;
    publishIdle(true);
    m_idleStartTimeMs = m_lastActivityTimeMs;
    Q_EMIT awayStarted();
    // Opened now, not at the last input: the absence before the detection stays in the process segment.
    m_store.startSegment(inactivityAppName(), inactivityWindowTitle(), SegmentType::inactivity);
    qCDebug(lcIdleTracker).noquote() << QStringLiteral("Idle period started (threshold: %1s)").arg(m_threshold);
}

void IdleTracker::endIdlePeriod()
{
    if (!m_isIdle)
        return;
    publishIdle(false);
    m_idleSeconds = 0;
    m_store.closeCurrentSegment();
    if (m_idleStartTimeMs) {
        qCDebug(lcIdleTracker).noquote()
            << QStringLiteral("Idle period ended (duration: %1s)").arg((Clock::nowMs() - *m_idleStartTimeMs) / 1000);
        m_idleStartTimeMs.reset();
    }
    Q_EMIT awayEnded();
}

void IdleTracker::handleScreensDidSleep()
{
    qCDebug(lcIdleTracker) << "Screens did sleep";
    if (!m_isIdle) {
        startIdlePeriod();
        // Between marks the last reading is old: the period ends below a reading taken now.
        if (m_watching)
            idleClock().resetBaseline();
    }
    Q_EMIT awayStarted();
    watchNextCrossing();
}

void IdleTracker::handleScreensDidWake()
{
    // Waking ends nothing: the next sample only sets a baseline, a later lower one ends the period.
    qCDebug(lcIdleTracker) << "Screens did wake";
    idleClock().resetBaseline();
    watchNextCrossing();
}

void IdleTracker::continueIdleAfterMidnight()
{
    if (!m_isIdle)
        return;
    m_store.startSegment(inactivityAppName(), inactivityWindowTitle(), SegmentType::inactivity);
    qCDebug(lcIdleTracker) << "Continued the idle period into the new day";
}

void IdleTracker::publishIdle(bool idle)
{
    // The value changes at once, so every guard sees the period that is really running (a stop in the same turn
    // as a screens-asleep event must end that period); observers are told after the current handler returns.
    if (m_isIdle == idle)
        return;
    m_isIdle = idle;
    if (isSignalConnected(QMetaMethod::fromSignal(&IdleTracker::isIdleChanged)))
        QMetaObject::invokeMethod(this, [this] { Q_EMIT isIdleChanged(); }, Qt::QueuedConnection);
}
