#pragma once
// What the popover needs of the live channel: its state for the header, the server's log-added and log-deleted
// events, and the popover's visibility (the channel is open only while the popover is shown). The realtime manager
// provides it (directly or through a thin adapter in the composition root).
#include <QJsonObject>
#include <QObject>
#include <QString>

class LiveUpdates : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual bool isConnected() const = 0;
    // "" while connected or idle; "Realtime sync offline" after a drop or a failed attempt.
    [[nodiscard]] virtual QString connectionStatus() const = 0;

    virtual void popoverDidShow() = 0;
    virtual void popoverDidClose() = 0;

Q_SIGNALS:
    // isConnected or connectionStatus changed.
    void connectionChanged();
    // "realtimeLogAdded" / "realtimeLogDeleted", with the broadcast's payload (empty when it had none).
    void logAdded(const QJsonObject &payload);
    void logDeleted(const QJsonObject &payload);
};
