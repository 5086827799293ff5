// The header's three numbers and the activity tree, recomputed after every change of the day's segments and once
// per second while the popover is open and recording is on.
#include "live_popover_view_model.h"

#include "popover_account.h"
#include "segment_store.h"

namespace {
QString optionalText(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("nil");
}
} // namespace

void LivePopoverViewModel::updateLiveTotals()
{
    const std::optional<QUuid> openId = currentOpenId();
    const LocalDayTotals local = LocalDayTotals::compute(m_segments, openId, SegmentStore::excludedSystemProcesses());
    const HeaderTotals totals = local.resolve(m_serverLoggedSeconds, m_serverTrackedSeconds);

    if (!m_lastTotalsBasis || *m_lastTotalsBasis != totals.basis) {
        qInfo("[LivePopoverViewModel] Header totals resolved on %s evidence (localSynced=%lld segments, "
              "serverLogged=%llds, serverTracked=%s)",
              qUtf8Printable(basisName(totals.basis)), static_cast<long long>(local.syncedCount),
              static_cast<long long>(m_serverLoggedSeconds), qUtf8Printable(optionalText(m_serverTrackedSeconds)));
        m_lastTotalsBasis = totals.basis;
    }
    if (totals.logged != m_serverLoggedSeconds && totals.logged != m_loggedSeconds)
        qInfo("[LivePopoverViewModel] Clamped inflated loggedSeconds %llds → %llds (total=%lld, pending=%lld)",
              static_cast<long long>(m_serverLoggedSeconds), static_cast<long long>(totals.logged),
              static_cast<long long>(totals.total), static_cast<long long>(totals.publishedPending()));

    const bool changed = totals.total != m_totalSeconds || totals.logged != m_loggedSeconds ||
                         totals.publishedPending() != m_pendingSeconds;
    m_totalSeconds = totals.total;
    m_loggedSeconds = totals.logged;
    m_pendingSeconds = totals.publishedPending();
    if (changed)
        Q_EMIT totalsChanged();

    rebuildAppGroups();
}

void LivePopoverViewModel::rebuildAppGroups()
{
    const std::optional<QUuid> openId = currentOpenId();
    m_appGroups = SegmentHierarchyBuilder::build(m_visibleSegments, openId);
    m_activities->update(m_appGroups, openId, alreadyLoggedTimes());
}

QMap<QString, QString> LivePopoverViewModel::alreadyLoggedTimes() const
{
    return ::alreadyLoggedTimes(m_segments, currentOpenId(), SegmentStore::excludedSystemProcesses());
}

bool LivePopoverViewModel::hasLoggedSegments() const
{
    return std::any_of(m_segments.cbegin(), m_segments.cend(), [](const Segment &s) { return s.isSynced(); });
}
