/*
 * Adapts the realtime manager to the LiveUpdates interface. Both of the manager's connection
 * signals feed the single connectionChanged, and the log events pass through unchanged. The
 * queries and the popover visibility calls forward straight to the manager.
 */
#include "realtime_live_updates.h"

#include "realtime_manager.h"

RealtimeLiveUpdates::RealtimeLiveUpdates(RealtimeManager &realtime, QObject *parent)
    : LiveUpdates(parent), m_realtime(realtime)
{
    // Either change produces the same signal, so a listener has to read both isConnected and
    // connectionStatus again.
    connect(&realtime, &RealtimeManager::isConnectedChanged, this, &LiveUpdates::connectionChanged);
    connect(&realtime, &RealtimeManager::connectionStatusChanged, this, &LiveUpdates::connectionChanged);
    connect(&realtime, &RealtimeManager::logAdded, this, &LiveUpdates::logAdded);
    connect(&realtime, &RealtimeManager::logDeleted, this, &LiveUpdates::logDeleted);
}

bool RealtimeLiveUpdates::isConnected() const { return m_realtime.isConnected(); }
QString RealtimeLiveUpdates::connectionStatus() const { return m_realtime.connectionStatus(); }
void RealtimeLiveUpdates::popoverDidShow() { m_realtime.popoverDidShow(); }
void RealtimeLiveUpdates::popoverDidClose() { m_realtime.popoverDidClose(); }
