#pragma once
// A poll that runs only for a while after the person stops giving input: for a state that can change on its own only
// then (a screen that went dark by itself has seen no input for a while), and that nobody needs once they count as
// away. The idle clock's own alarms say when the window opens and when input closes it; without alarms the poll runs
// all the time.
#include "idle_source.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

class IdleGatedPoll final : public QObject
{
    Q_OBJECT
public:
    // poll: at start(), at each interval from fromSeconds of idle on, for ticks intervals, and once when input came.
    IdleGatedPoll(IdleSource &idle, double fromSeconds, int ticks, std::chrono::milliseconds interval,
                  std::function<void()> poll, QObject *parent = nullptr);

    void start();
    void stop();
    [[nodiscard]] bool isRunning() const { return m_running; }
    // Between polls now (the timer runs).
    [[nodiscard]] bool isPolling() const { return m_timer.isActive(); }

private:
    void onMarkCrossed();
    void onTick();
    void waitForQuiet();

    IdleSource &m_idle;
    double m_from;
    int m_ticks;
    std::function<void()> m_poll;
    QTimer m_timer;
    bool m_running = false;
    bool m_quiet = false;   // the clock reached fromSeconds: the next mark is input
    int m_ticksLeft = 0;
};
