#pragma once
// IdleTracker records away-from-keyboard stretches as inactivity segments. While recording it reads the idle
// clock whenever it crosses the next mark that matters (the threshold, or below the last reading while idle) where
// the idle source watches it, else once a second; when IdleClock says an idle period starts (threshold reached, or
// the screens went to sleep) it pauses the process tracker and opens an inactivity segment, and when input returns
// it closes that segment and lets the process tracker capture again.
#include "idle_clock.h"
#include "segment_hierarchy.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <optional>

class IdleSource;
class PowerEvents;
class RepeatingTimer;
class SegmentStore;

class IdleTracker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isIdle READ isIdle NOTIFY isIdleChanged)

public:
    static constexpr int kDefaultThreshold = 60;
    static constexpr double kSampleIntervalSeconds = 1.0;

    IdleTracker(SegmentStore &store, IdleSource &idleSource, PowerEvents &power, QObject *parent = nullptr);


    // The inactivity segment's fixed names.
    // The same name the activity tree sorts last and relabels, so the two can never drift apart.
    [[nodiscard]] static QString inactivityAppName() { return SegmentHierarchy::inactivityAppName(); }
    [[nodiscard]] static QString inactivityWindowTitle() { return QStringLiteral("Away from keyboard"); }

    // The system idle clock, through the idle source.
    [[nodiscard]] double systemIdleSeconds();

    [[nodiscard]] int threshold() const { return m_threshold; }
    // Seconds; takes effect for the next reading (the idle clock is rebuilt with it).
    void setThreshold(int seconds);

    void startMonitoring();
    void stopMonitoring();
    // One sample; the 1-second sampler or the idle source's mark calls it.
    void checkIdleState();
    // After the process tracker closed the open segment at midnight: while idle, the new day gets its own
    // inactivity segment.
    void continueIdleAfterMidnight();

    [[nodiscard]] bool isIdle() const { return m_isIdle; }
    [[nodiscard]] int idleSeconds() const { return m_idleSeconds; }
    [[nodiscard]] bool isMonitoring() const { return m_idleTimer != nullptr || m_watching; }
    // Monitoring by the idle source's marks, not by the sampler.
    [[nodiscard]] bool followsEvents() const { return m_watching; }
    [[nodiscard]] std::optional<double> samplerTolerance() const;
    [[nodiscard]] std::optional<double> samplerIntervalSeconds() const;
    [[nodiscard]] qint64 lastActivityTimeMs() const { return m_lastActivityTimeMs; }
    [[nodiscard]] std::optional<qint64> idleStartTimeMs() const { return m_idleStartTimeMs; }

Q_SIGNALS:
    void isIdleChanged();
    // Emitted synchronously, before the inactivity segment opens / after it closed, so window polling pauses and
    // resumes around it (the process tracker listens).
    void awayStarted();
    void awayEnded();

private:
    [[nodiscard]] IdleClock &idleClock();
    void startIdlePeriod();
    void endIdlePeriod();
    void handleScreensDidSleep();
    void handleScreensDidWake();
    // One reading, acted upon.
    void sample();
    // Asks the idle source for the next mark that can change the decision.
    void watchNextCrossing();
    // isIdle: set at once, announced from a queued call after the current handler returns.
    void publishIdle(bool idle);

    SegmentStore &m_store;
    IdleSource &m_idleSource;
    PowerEvents &m_power;

    bool m_isIdle = false;
    int m_idleSeconds = 0;
    RepeatingTimer *m_idleTimer = nullptr;   // child of the tracker
    bool m_watching = false;                 // the idle source posts its marks instead
    QMetaObject::Connection m_markObserver;
    qint64 m_lastActivityTimeMs;
    std::optional<qint64> m_idleStartTimeMs;
    QMetaObject::Connection m_sleepObserver;
    QMetaObject::Connection m_wakeObserver;
    int m_threshold = kDefaultThreshold;
    std::optional<IdleClock> m_idleClock;
};
