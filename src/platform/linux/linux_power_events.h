#pragma once
// Screens asleep / awake and system woke on Linux. The screens count as asleep while the X server's DPMS level is
// not "on", its own screen saver runs, or a screensaver (or lock screen) reports itself active on the session bus;
// the system woke when logind says the sleep is over. A source that is absent (no DPMS, no bus, no service) simply
// never reports. The X server announces its screen saver; its DPMS level has no event here and is polled, but only
// from 30 s to 90 s after the last input: a screen does not go dark by itself while someone works, and after that
// the person counts as away by the idle clock anyway.
#include "power_events.h"

#include <QDBusConnection>
#include <chrono>
#include <memory>
#include <xcb/xcb.h>

class IdleGatedPoll;
class QSocketNotifier;
class X11Connection;
class X11IdleSource;

class LinuxPowerEvents final : public PowerEvents
{
    Q_OBJECT
public:
    // x11Display: the display whose DPMS level to follow, or nullptr for none (Wayland sessions).
    LinuxPowerEvents(QDBusConnection sessionBus, QDBusConnection systemBus, const char *x11Display,
                     QObject *parent = nullptr);
    ~LinuxPowerEvents() override;

    [[nodiscard]] bool hasDpms() const { return m_dpmsPoll != nullptr; }
    [[nodiscard]] bool isDpmsPolling() const;
    static constexpr std::chrono::milliseconds kDpmsPoll{5000};
    static constexpr double kDpmsQuietSeconds = 30;
    static constexpr int kDpmsPolls = 12;   // every 5 s from 30 s to 90 s after the last input

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private Q_SLOTS:
    void onScreenSaverActiveChanged(bool active);
    void onPrepareForSleep(bool start);

private:
    void updateListening();
    void pollDpms();
    void readXEvents();
    // Drains events (from the socket or xcb's queue), noting the screen saver's state.
    void takeXEvents(xcb_generic_event_t *(*next)(xcb_connection_t *));
    void updateAsleep();

    QDBusConnection m_session;
    QDBusConnection m_system;
    std::unique_ptr<X11Connection> m_x;   // when the server has DPMS or a screen saver
    std::unique_ptr<QSocketNotifier> m_notifier;
    uint8_t m_saverNotify = 0;            // the screen-saver event's response type; 0: none
    // Only with DPMS: the server's idle clock, which opens and closes the window of polls.
    std::unique_ptr<X11IdleSource> m_idle;
    std::unique_ptr<IdleGatedPoll> m_dpmsPoll;
    bool m_dpmsOff = false;
    bool m_xSaverOn = false;
    bool m_saverActive = false;
    bool m_asleep = false;
    bool m_listenQueued = false;
};
