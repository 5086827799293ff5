#pragma once
// RealtimeClient: our client of the realtime channel service (protocol version 2 over one websocket). It connects on
// the first subscribe, keeps the socket alive with heartbeats, rejoins its channels with a fresh access token after
// a drop, and tells a refused join or connection apart from one that timed out by what arrives, not by how fast.
#include "result.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QWebSocket;
class RealtimeChannel;
class RealtimeClient;
namespace RealtimeWire { struct Frame; }

struct RealtimeClientOptions
{
    QString apiKey;                                          // the publishable key: query parameter and header
    std::chrono::milliseconds heartbeatInterval{25'000};
    std::chrono::milliseconds reconnectDelay{7'000};         // after a drop, before reconnecting or rejoining
    std::chrono::milliseconds timeout{10'000};               // a join (connecting included) or a close
    int maxRetryAttempts = 5;                                // consecutive reconnects or rejoins before giving up
    std::chrono::milliseconds disconnectWithoutChannelsAfter{50'000};
    // Unreadable frames are reported the first time, then counted and summed up once per this period.
    std::chrono::milliseconds unreadableReportEvery{60'000};
    // Asked at every join and after every heartbeat; nothing means "no session": the join fails.
    std::function<QCoro::Task<std::optional<QString>>()> accessToken;
};

// A handler registration; the handler is removed when this is destroyed.
class RealtimeSubscription
{
public:
    RealtimeSubscription() = default;
    RealtimeSubscription(RealtimeChannel *channel, int id);
    RealtimeSubscription(RealtimeSubscription &&other) noexcept;
    RealtimeSubscription &operator=(RealtimeSubscription &&other) noexcept;
    RealtimeSubscription(const RealtimeSubscription &) = delete;
    RealtimeSubscription &operator=(const RealtimeSubscription &) = delete;
    ~RealtimeSubscription();

private:
    QPointer<RealtimeChannel> m_channel;
    int m_id = 0;
};

// One private broadcast channel on a client's socket.
class RealtimeChannel : public QObject
{
    Q_OBJECT
public:
    enum class Status { unsubscribed, subscribing, subscribed, unsubscribing };
    Q_ENUM(Status)
    using BroadcastHandler = std::function<void(const QJsonObject &message)>;   // {type, event, payload, meta?}
    using StatusHandler = std::function<void(Status)>;

    [[nodiscard]] QString topic() const { return m_topic; }
    [[nodiscard]] Status status() const { return m_status; }

    // Event names match in any letter case.
    [[nodiscard]] RealtimeSubscription onBroadcast(const QString &event, BroadcastHandler handler);
    [[nodiscard]] RealtimeSubscription onStatusChange(StatusHandler handler);

    // Joins; the error says whether the service refused (and why) or nothing came within the time-out.
    QCoro::Task<Result<Done, QString>> subscribe();

Q_SIGNALS:
    void joinSettled();

private:
    friend class RealtimeClient;
    friend class RealtimeSubscription;
    RealtimeChannel(RealtimeClient *client, QString topic);

    [[nodiscard]] QString wireTopic() const { return QStringLiteral("realtime:") + m_topic; }
    void setStatus(Status status);
    QCoro::Task<> join();
    void settle(std::optional<QString> error);
    void handle(const RealtimeWire::Frame &frame);
    void joinFailed(const QString &why);
    void socketClosed(const QString &why);
    void scheduleRejoin();
    void removeHandler(int id);
    void leave();

    RealtimeClient *m_client;
    QString m_topic;
    Status m_status = Status::unsubscribed;
    bool m_wanted = false;            // subscribed by the application and not closed by the service
    bool m_subscribePending = false;  // a subscribe() waits for the outcome of its join
    std::optional<QString> m_outcome;
    QString m_joinRef;
    QString m_token;                  // the access token the service last accepted for this channel
    int m_rejoinTries = 0;
    QTimer m_joinTimer;
    QTimer m_rejoinTimer;
    int m_nextHandlerId = 1;
    QHash<int, std::pair<QString, BroadcastHandler>> m_broadcastHandlers;   // event in lower case
    QHash<int, StatusHandler> m_statusHandlers;
};

class RealtimeClient : public QObject
{
    Q_OBJECT
public:
    // The largest message or frame taken in; a larger one closes the socket, which then reconnects as after any
    // drop. A broadcast carries one log record, a few KiB: this leaves it room a hundred times over.
    static constexpr qint64 kMaxIncomingBytes = 1024 * 1024;

    // endpoint: the project's realtime address ("https://host/realtime/v1"; http only for loopback tests).
    RealtimeClient(const QUrl &endpoint, RealtimeClientOptions options, QObject *parent = nullptr);
    ~RealtimeClient() override;

    // A private channel for the topic ("user:abc"); the client owns it.
    RealtimeChannel *channel(const QString &topic);
    // Leaves and forgets every channel.
    void removeAllChannels();
    // Closes the socket and stays closed until the next subscribe.
    void disconnect();

    [[nodiscard]] bool isConnected() const;
    [[nodiscard]] const RealtimeClientOptions &options() const { return m_options; }
    // ws(s)://host/realtime/v1/websocket?apikey=…&vsn=2.0.0; empty when the endpoint cannot carry a socket.
    [[nodiscard]] static QUrl socketUrl(const QUrl &endpoint, const QString &apiKey);

private:
    friend class RealtimeChannel;
    void ensureOpen();
    void send(const RealtimeWire::Frame &frame);
    [[nodiscard]] QString nextRef();
    void onConnected();
    void onClosed();
    void onText(const QString &text);
    void onBinary(const QByteArray &data);
    void ignoreUnreadable(const QString &problem);
    void dispatch(const RealtimeWire::Frame &frame);
    void heartbeat();
    QCoro::Task<> pushChangedToken();
    void closeSocket(const QString &reason);

    QUrl m_url;
    RealtimeClientOptions m_options;
    QWebSocket *m_socket;
    QList<RealtimeChannel *> m_channels;
    quint64 m_ref = 0;
    QString m_pendingHeartbeat;
    QString m_lastError;
    bool m_closingOnPurpose = false;
    int m_reconnectTries = 0;
    QTimer m_heartbeat;
    QTimer m_reconnect;
    QTimer m_idle;
    QTimer m_closeGuard;
    QTimer m_unreadableReport;
    int m_unreadableIgnored = 0;   // since the last report
};
