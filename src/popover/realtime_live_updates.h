#pragma once
// The popover's live updates over the application's realtime manager.
#include "live_updates.h"

class RealtimeManager;

class RealtimeLiveUpdates final : public LiveUpdates
{
    Q_OBJECT
public:
    // realtime must outlive this.
    explicit RealtimeLiveUpdates(RealtimeManager &realtime, QObject *parent = nullptr);

    bool isConnected() const override;
    QString connectionStatus() const override;
    void popoverDidShow() override;
    void popoverDidClose() override;

private:
    RealtimeManager &m_realtime;
};
