/*
 * Publishes the header totals. publish resolves the local figures against the server figures
 * stored by the last setServerDay, logs basis changes and clamps, and emits totalsChanged at most
 * once per call. setServerDay emits nothing, so its figures take effect only at the next publish.
 */
#include "totals_region.h"

#include "log.h"
#include "popover_account.h"

namespace {
QString optionalText(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("nil");
}
} // namespace

TotalsRegion::TotalsRegion(const PopoverAccount &account, QObject *parent) : QObject(parent), m_account(account) {}

double TotalsRegion::workingDayHours() const
{
    // Converts minutes to fractional hours, so 450 minutes gives 7.5.
    return m_account.workDayLengthMinutes() / 60.0;
}

void TotalsRegion::advanceTick()
{
    ++m_tick;
    Q_EMIT tickChanged();
}

void TotalsRegion::setServerDay(qint64 loggedSeconds, std::optional<qint64> trackedSeconds)
{
    m_serverLoggedSeconds = loggedSeconds;
    m_serverTrackedSeconds = trackedSeconds;
}

void TotalsRegion::publish(const LocalDayTotals &local)
{
    const HeaderTotals totals = local.resolve(m_serverLoggedSeconds, m_serverTrackedSeconds);

    // This is logged on the first resolution and whenever the basis differs from the previous one,
    // not on every tick.
    if (!m_lastTotalsBasis || *m_lastTotalsBasis != totals.basis) {
        qCInfo(lcPopover, "[LivePopoverViewModel] Header totals resolved on %s evidence (localSynced=%lld segments, "
               "serverLogged=%llds, serverTracked=%s)",
               qUtf8Printable(basisName(totals.basis)), static_cast<long long>(local.syncedCount),
               static_cast<long long>(m_serverLoggedSeconds), qUtf8Printable(optionalText(m_serverTrackedSeconds)));
        m_lastTotalsBasis = totals.basis;
    }
    // This is logged only when the resolved logged figure differs both from the server's figure
    // and from the figure already shown, so a clamp that repeats on later ticks is logged once.
    if (totals.logged != m_serverLoggedSeconds && totals.logged != m_loggedSeconds)
        qCInfo(lcPopover, "[LivePopoverViewModel] Clamped inflated loggedSeconds %llds → %llds (total=%lld, pending=%lld)",
               static_cast<long long>(m_serverLoggedSeconds), static_cast<long long>(totals.logged),
               static_cast<long long>(totals.total), static_cast<long long>(totals.publishedPending()));

    const bool changed = totals.total != m_totalSeconds || totals.logged != m_loggedSeconds ||
                         totals.publishedPending() != m_pendingSeconds;
    m_totalSeconds = totals.total;
    m_loggedSeconds = totals.logged;
    m_pendingSeconds = totals.publishedPending();
    if (changed)
        Q_EMIT totalsChanged();
}
