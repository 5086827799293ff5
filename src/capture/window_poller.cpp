#include "window_poller.h"

#include "repeating_timer.h"
#include "window_system.h"

#include <utility>

WindowPoller::WindowPoller(std::function<void()> onTick, QObject *parent)
    : QObject(parent), m_onTick(std::move(onTick))
{
}

void WindowPoller::followChangesOf(WindowSystem &windows)
{
    if (!windows.reportsWindowChanges())
        return;
    // Whatever ticks now stops, and resumes the new way.
    const bool recording = std::exchange(m_isRecording, false);
    update();
    m_windows = &windows;
    connect(&windows, &QObject::destroyed, this, [this] {
        m_windows = nullptr;
        m_changes = {};
        update();
    });
    m_isRecording = recording;
    update();
}

void WindowPoller::start()
{
    m_isRecording = true;
    update();
}

void WindowPoller::stop()
{
    m_isRecording = false;
    update();
}

void WindowPoller::setAway(bool away)
{
    m_isAway = away;
    update();
}

std::optional<double> WindowPoller::tolerance() const
{
    if (!m_timer)
        return std::nullopt;
    return m_timer->tolerance();
}

std::optional<double> WindowPoller::intervalSeconds() const
{
    if (!m_timer)
        return std::nullopt;
    return m_timer->intervalSeconds();
}

void WindowPoller::tick()
{
    if (m_onTick)
        m_onTick();
}

void WindowPoller::update()
{
    if (m_isRecording && !m_isAway) {
        if (isPolling())
            return;
        if (m_windows) {
            m_changes = connect(m_windows, &WindowSystem::focusedWindowChanged, this, &WindowPoller::tick);
            return;
        }
        // The timer is the poller's child: a destroyed poller takes it along and never ticks.
        m_timer = kelvoraRepeating(kIntervalSeconds, this, [this](RepeatingTimer *) { tick(); });
        return;
    }
    if (m_changes) {
        disconnect(m_changes);
        m_changes = {};
    }
    // Deferred: this may run inside a tick of the timer being dropped.
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
}
