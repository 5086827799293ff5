#pragma once
// TotalsRegion: the day's three header numbers, the live clock's tick that redraws them, and the working day they
// are measured against. It also keeps the server's view of the day from the last sync: the numbers are resolved
// from that and the local history together.
#include "header_totals.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

class PopoverAccount;

class TotalsRegion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The popover's view model owns its regions")

    Q_PROPERTY(int tick READ tick NOTIFY tickChanged)
    Q_PROPERTY(qint64 totalSeconds READ totalSeconds NOTIFY totalsChanged)
    Q_PROPERTY(qint64 loggedSeconds READ loggedSeconds NOTIFY totalsChanged)
    Q_PROPERTY(qint64 pendingSeconds READ pendingSeconds NOTIFY totalsChanged)
    Q_PROPERTY(double workingDayHours READ workingDayHours NOTIFY workingDayHoursChanged)

public:
    explicit TotalsRegion(const PopoverAccount &account, QObject *parent = nullptr);

    [[nodiscard]] int tick() const { return m_tick; }
    [[nodiscard]] qint64 totalSeconds() const { return m_totalSeconds; }
    [[nodiscard]] qint64 loggedSeconds() const { return m_loggedSeconds; }
    [[nodiscard]] qint64 pendingSeconds() const { return m_pendingSeconds; }
    [[nodiscard]] double workingDayHours() const;
    [[nodiscard]] qint64 serverLoggedSeconds() const { return m_serverLoggedSeconds; }
    [[nodiscard]] std::optional<qint64> serverTrackedSeconds() const { return m_serverTrackedSeconds; }
    [[nodiscard]] std::optional<HeaderTotals::Basis> lastTotalsBasis() const { return m_lastTotalsBasis; }

    void advanceTick();
    // The server's figures for the displayed day, as the last sync returned them.
    void setServerDay(qint64 loggedSeconds, std::optional<qint64> trackedSeconds);
    // Resolves the local figures against the server's and publishes the result: one totalsChanged when any of
    // the three numbers moved.
    void publish(const LocalDayTotals &local);

Q_SIGNALS:
    void tickChanged();
    void totalsChanged();
    void workingDayHoursChanged();

private:
    const PopoverAccount &m_account;
    int m_tick = 0;
    qint64 m_totalSeconds = 0;
    qint64 m_loggedSeconds = 0;
    qint64 m_pendingSeconds = 0;
    qint64 m_serverLoggedSeconds = 0;
    std::optional<qint64> m_serverTrackedSeconds;
    std::optional<HeaderTotals::Basis> m_lastTotalsBasis;
};
