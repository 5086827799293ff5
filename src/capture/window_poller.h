#pragma once
// The title poller: window titles change without an application switch, so while recording and not away the
// owner's tick runs on every change of the focused window. Where the window system reports those changes the tick
// follows its events; elsewhere it runs every 2 s (tolerance 0.2 s). It stops entirely while away.
#include <QMetaObject>
#include <QObject>
#include <functional>
#include <optional>

class RepeatingTimer;
class WindowSystem;

class WindowPoller : public QObject
{
    Q_OBJECT
public:
    static constexpr double kIntervalSeconds = 2.0;

    explicit WindowPoller(std::function<void()> onTick, QObject *parent = nullptr);

    // Ticks on the window system's focused-window changes instead of the timer, when it reports them.
    void followChangesOf(WindowSystem &windows);

    void start();              // the owner started recording
    void stop();               // the owner stopped recording
    void setAway(bool away);   // idle period or screens asleep

    [[nodiscard]] bool isRecording() const { return m_isRecording; }
    [[nodiscard]] bool isAway() const { return m_isAway; }
    // Ticking, by timer or by events.
    [[nodiscard]] bool isPolling() const { return m_timer != nullptr || static_cast<bool>(m_changes); }
    [[nodiscard]] bool followsEvents() const { return m_windows != nullptr; }
    // The running timer's tolerance and interval in seconds; nullopt while no timer runs.
    [[nodiscard]] std::optional<double> tolerance() const;
    [[nodiscard]] std::optional<double> intervalSeconds() const;

private:
    void update();
    void tick();

    std::function<void()> m_onTick;
    RepeatingTimer *m_timer = nullptr;   // child of the poller
    WindowSystem *m_windows = nullptr;   // set when it reports changes
    QMetaObject::Connection m_changes;
    bool m_isRecording = false;
    bool m_isAway = false;
};
