#include "recorder.h"

#include "clock.h"
#include "liveness_mark.h"
#include "log.h"

#include <algorithm>
#include <cstdlib>

Recorder::Recorder(HistoryFiles &history, QObject *parent) : QObject(parent), m_history(history)
{
    m_livenessTimer.setInterval(LivenessMark::kIntervalMs);
    connect(&m_livenessTimer, &QTimer::timeout, this, &Recorder::writeLivenessMark);
}

void Recorder::look()
{
    const Reading now{Clock::nowMs(), Clock::elapsedMs()};
    const qint64 ownClock = m_lastLook.wallMs + (now.elapsedMs - m_lastLook.elapsedMs);
    if (!m_ownClockMs && std::llabs(now.wallMs - ownClock) > kJumpToleranceMs) {
        m_ownClockMs = ownClock;
        // Always said: a person wondering about a segment's times finds why here.
        qCInfo(lcStore).noquote() << QStringLiteral("[SegmentStore] The wall clock was set by %1 s: the open segment "
                                                    "ends at %2, its real length")
                                         .arg((now.wallMs - ownClock) / 1000)
                                         .arg(QDateTime::fromMSecsSinceEpoch(ownClock).toString(Qt::ISODate));
    }
    m_lastLook = now;
}

bool Recorder::clockWasSet()
{
    if (!m_open)
        return false;
    look();
    return m_ownClockMs.has_value();
}

Segment Recorder::open(const QString &appName, const QString &windowTitle, SegmentType type)
{
    const Segment segment = Segment::create(appName, windowTitle, type);
    m_open = segment;
    m_markedId = segment.id;
    m_lastLook = {segment.startTime, Clock::elapsedMs()};
    m_ownClockMs.reset();
    // No mark now: the one on disk is older than this segment, which bounds it as well. An away stretch is not
    // marked at all: none of it is work, so nothing wakes while the person is away, and recovery ends it one interval
    // after its start; a clock set meanwhile is seen when it ends.
    if (type == SegmentType::process)
        m_livenessTimer.start();
    else
        m_livenessTimer.stop();
    return segment;
}

std::optional<Segment> Recorder::close()
{
    if (!m_open)
        return std::nullopt;
    look();
    Segment segment = *m_open;
    segment.endTime = std::max(m_ownClockMs.value_or(m_lastLook.wallMs), segment.startTime);
    m_open.reset();
    m_ownClockMs.reset();
    unmark();
    return segment;
}

void Recorder::unmark()
{
    m_markedId.reset();
    m_livenessTimer.stop();
}

void Recorder::forget()
{
    m_open.reset();
    m_ownClockMs.reset();
    unmark();
}

void Recorder::writeLivenessMark()
{
    if (!m_markedId) {
        m_livenessTimer.stop();
        return;
    }
    if (clockWasSet()) {
        Q_EMIT wallClockSet();
        return;
    }
    writeMark();
}

void Recorder::writeMark()
{
    if (FileResult r = LivenessMark::write(m_history.access(), m_history.dataDirectory(), {*m_markedId, Clock::nowMs()});
        !r)
        STORE_LOG(QStringLiteral("Failed to write the liveness mark: %1").arg(r.error));
}
