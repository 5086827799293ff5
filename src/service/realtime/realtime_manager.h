#pragma once
// RealtimeManager: live updates of the signed-in account's time log while the popover is open. It fetches a channel
// ticket, joins the account's private channel, turns "logAdded" and "logDeleted" broadcasts into signals, and
// reconnects with growing delays when a join fails or the channel stays down. Every connection it abandons bumps
// the generation, and every late callback of an older generation is dropped.
#include "realtime_client.h"
#include "realtime_connector.h"
#include "realtime_token.h"
#include "realtime_token_cache.h"

#include <QJsonObject>
#include <QObject>
#include <QDeadlineTimer>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Notifier;
class PowerEvents;
class TokenProvider;

struct RealtimeManagerSettings
{
    // How long one second of every delay and interval of the manager and its channel client lasts; tests shorten it
    // instead of waiting.
    std::chrono::milliseconds second{1000};
    std::function<bool()> syncEnabled;   // default: the DESKTOP_REALTIME_SYNC flag, read at every start
    RealtimeTokenCache::Now now;         // default: the wall clock
};

class RealtimeManager : public QObject, public RealtimeConnector
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(QString connectionStatus READ connectionStatus NOTIFY connectionStatusChanged)
public:
    static constexpr int kDownGracePeriodSec = 30;

    using Settings = RealtimeManagerSettings;

    // sessionTokens: the stored session token for reconnects (may be null: the last connect()'s token is used).
    // power and notifier may be null (no wake handling, no removal notification).
    RealtimeManager(TokenProvider *sessionTokens, TicketFetch fetchTicket, PowerEvents *power, Notifier *notifier,
                    Settings settings = {}, QObject *parent = nullptr);
    ~RealtimeManager() override;

    void connect(const QString &jwt) override;
    void disconnect() override;
    void popoverDidShow();
    void popoverDidClose();

    [[nodiscard]] bool isConnected() const { return m_isConnected; }
    [[nodiscard]] QString connectionStatus() const { return m_connectionStatus; }

    // For diagnostics and tests.
    [[nodiscard]] quint64 generation() const { return m_generation; }
    [[nodiscard]] int retryAttempt() const { return m_retryAttempt; }
    [[nodiscard]] bool isRetryPending() const { return m_retryWork.isActive(); }
    [[nodiscard]] bool hasClient() const { return m_client != nullptr; }

Q_SIGNALS:
    void isConnectedChanged();
    void connectionStatusChanged();
    void didConnect();
    void logAdded(const QJsonObject &payload);
    void logDeleted(const QJsonObject &payload);
    // Every status of the current channel: "unsubscribed", "subscribing", "subscribed", "unsubscribing".
    void channelStatusChanged(const QString &status);

private:
    template <typename F>
    void onMainThread(F &&work);
    void startConnection(const QString &jwt);
    void stopConnection();
    void closeChannel();
    void tearDownClient();
    QCoro::Task<> open(quint64 generation);
    void deliver(const QString &event, const QJsonObject &payload, quint64 generation);
    void noteRemoval();
    void statusChanged(RealtimeChannel::Status status, quint64 generation);
    void scheduleReconnect(quint64 generation);
    void reconnectNow();
    void handleWake();
    void setConnected(bool connected);
    void setConnectionStatus(const QString &status);
    void resetTokenCache();
    [[nodiscard]] RealtimeClientOptions clientOptions() const;
    [[nodiscard]] std::chrono::milliseconds seconds(int count) const { return count * m_settings.second; }

    TokenProvider *m_sessionTokens;
    TicketFetch m_fetchTicket;
    QPointer<Notifier> m_notifier;
    Settings m_settings;

    bool m_isConnected = false;
    QString m_connectionStatus;
    std::optional<QString> m_desktopToken;
    RealtimeClient *m_client = nullptr;
    std::vector<RealtimeSubscription> m_subscriptions;
    QTimer m_retryWork;
    QTimer m_downWatchdog;
    // Removals are announced in one notification per burst, with their number.
    QTimer m_removalNotice;
    QDeadlineTimer m_removalNoticeLatest;
    int m_removals = 0;
    int m_retryAttempt = 0;
    quint64 m_generation = 0;
    bool m_isPopoverShown = false;
    std::shared_ptr<RealtimeTokenCache> m_tokenCache;
};
