#include "idle_gated_poll.h"

IdleGatedPoll::IdleGatedPoll(IdleSource &idle, double fromSeconds, int ticks, std::chrono::milliseconds interval,
                             std::function<void()> poll, QObject *parent)
    : QObject(parent), m_idle(idle), m_from(fromSeconds), m_ticks(ticks), m_poll(std::move(poll))
{
    m_timer.setInterval(interval);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &IdleGatedPoll::onTick);
    connect(&m_idle, &IdleSource::markCrossed, this, &IdleGatedPoll::onMarkCrossed);
}

void IdleGatedPoll::start()
{
    if (m_running)
        return;
    m_running = true;
    m_poll();
    if (m_idle.canWatch())
        waitForQuiet();
    else
        m_timer.start();   // nothing says when input stops: every interval, as long as it runs
}

void IdleGatedPoll::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_timer.stop();
    m_idle.unwatch();
}

void IdleGatedPoll::waitForQuiet()
{
    m_quiet = false;
    if (!m_idle.watch(IdleSource::Crossing::reaches, m_from))
        m_timer.start();
}

void IdleGatedPoll::onMarkCrossed()
{
    if (!m_running)
        return;
    m_poll();
    if (!m_quiet) {
        // Quiet for fromSeconds: poll for the window, and stop at the first input.
        m_quiet = true;
        m_ticksLeft = m_ticks;
        m_timer.start();
        if (!m_idle.watch(IdleSource::Crossing::dropsBelow, m_from))
            m_ticksLeft = -1;
        return;
    }
    // Input: what it changed was polled just now.
    m_timer.stop();
    waitForQuiet();
}

void IdleGatedPoll::onTick()
{
    m_poll();
    if (m_ticksLeft > 0 && --m_ticksLeft == 0)
        m_timer.stop();   // the input that ends the stretch is still watched
}
