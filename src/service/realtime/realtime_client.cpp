/*
 * A websocket client for the Phoenix channel protocol. RealtimeClient owns one socket and a list
 * of RealtimeChannel objects, and RealtimeSubscription is a handle that removes its channel
 * handler when destroyed. Incoming text or binary messages are parsed into frames and routed by
 * topic: heartbeat replies go to the client, everything else to each channel whose wire topic
 * matches. A channel moves through subscribing, subscribed, unsubscribing and unsubscribed, and
 * subscribe() waits on joinSettled until a reply, a time-out, a close or a leave settles it.
 * Reconnects and rejoins run on single-shot timers bounded by maxRetryAttempts, and a successful
 * join resets both counters.
 */
#include "realtime_client.h"

#include "log.h"
#include "realtime_wire.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QWebSocket>

#include <qcoro/qcorosignal.h>


using RealtimeWire::Frame;

namespace {

// Topic of the socket-level heartbeat frames; dispatch handles frames on it itself instead of
// passing them to channels.
const QString kPhoenix = QStringLiteral("phoenix");

// The token travels inside the join payload; pushChangedToken later sends a newer one to joined
// channels.
QJsonObject joinPayload(const QString &token)
{
    return QJsonObject{
        {QStringLiteral("config"),
         QJsonObject{{QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
                     {QStringLiteral("presence"), QJsonObject{{QStringLiteral("key"), QString()}, {QStringLiteral("enabled"), false}}},
                     {QStringLiteral("postgres_changes"), QJsonArray()},
                     {QStringLiteral("private"), true}}},
        {QStringLiteral("access_token"), token}};
}

// Refs are compared as text; a null or numeric ref gives an empty string, which never equals a
// non-empty join or heartbeat ref.
QString refText(const QJsonValue &ref)
{
    return ref.isString() ? ref.toString() : QString();
}

} // namespace

// --- RealtimeSubscription

RealtimeSubscription::RealtimeSubscription(RealtimeChannel *channel, int id) : m_channel(channel), m_id(id) {}

// The moved-from handle gets a null channel, so its destructor removes nothing.
RealtimeSubscription::RealtimeSubscription(RealtimeSubscription &&other) noexcept
    : m_channel(std::exchange(other.m_channel, nullptr)), m_id(std::exchange(other.m_id, 0))
{
}

RealtimeSubscription &RealtimeSubscription::operator=(RealtimeSubscription &&other) noexcept
{
    // Self-assignment is skipped; otherwise the handler would be removed while its id was kept.
    if (this != &other) {
        // This handle's own registration is dropped before it takes over the other one.
        if (m_channel)
            m_channel->removeHandler(m_id);
        m_channel = std::exchange(other.m_channel, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

// Removes this handle's registration unless the handle was moved from.
RealtimeSubscription::~RealtimeSubscription()
{
    if (m_channel)
        m_channel->removeHandler(m_id);
}

// --- RealtimeChannel

RealtimeChannel::RealtimeChannel(RealtimeClient *client, QString topic)
    : QObject(client), m_client(client), m_topic(std::move(topic))
{
    // m_joinTimer bounds one subscribe or join attempt; m_rejoinTimer spaces the rejoin attempts
    // that follow a failure.
    m_joinTimer.setSingleShot(true);
    m_rejoinTimer.setSingleShot(true);
    QObject::connect(&m_joinTimer, &QTimer::timeout, this, [this] {
        joinFailed(QStringLiteral("Join timed out after %1 ms: no answer from the realtime service")
                       .arg(m_client->m_options.timeout.count()));
    });
    QObject::connect(&m_rejoinTimer, &QTimer::timeout, this, [this] {
        // A rejoin fires only while the channel is wanted and the socket is up; otherwise
        // onConnected rejoins wanted channels when the socket comes back.
        if (m_wanted && m_client->isConnected())
            join();
    });
}

RealtimeSubscription RealtimeChannel::onBroadcast(const QString &event, BroadcastHandler handler)
{
    // Broadcast and status handlers share one id counter, so removeHandler can try both maps with
    // the same id. Event names are stored lower case to match the lowered name in handle.
    const int id = m_nextHandlerId++;
    m_broadcastHandlers.insert(id, {event.toLower(), std::move(handler)});
    return {this, id};
}

RealtimeSubscription RealtimeChannel::onStatusChange(StatusHandler handler)
{
    const int id = m_nextHandlerId++;
    m_statusHandlers.insert(id, std::move(handler));
    return {this, id};
}

void RealtimeChannel::removeHandler(int id)
{
    m_broadcastHandlers.remove(id);
    m_statusHandlers.remove(id);
}

void RealtimeChannel::setStatus(Status status)
{
    // Repeated statuses are dropped, so handlers see each change only once.
    if (m_status == status)
        return;
    m_status = status;
    qCDebug(lcRealtime) << m_topic << status;
    // A handler may remove registrations (or the whole client, later): call a copy.
    const auto handlers = m_statusHandlers;
    for (const auto &handler : handlers)
        handler(status);
}

QCoro::Task<Result<Done, QString>> RealtimeChannel::subscribe()
{
    // An already joined channel succeeds at once without sending a new join.
    if (m_status == Status::subscribed)
        co_return Done{};
    // Watches for the channel being deleted while subscribe waits for joinSettled.
    QPointer<RealtimeChannel> self(this);
    m_wanted = true;
    // A new subscribe resets the rejoin budget and any earlier outcome.
    m_rejoinTries = 0;
    m_subscribePending = true;
    m_outcome.reset();
    setStatus(Status::subscribing);
    // The time-out runs from here, connecting included: a silent server looks the same at either step.
    m_joinTimer.start(m_client->m_options.timeout);
    // With the socket down, ensureOpen connects, and onConnected then joins this channel because
    // m_wanted is set.
    if (m_client->isConnected())
        join();
    else
        m_client->ensureOpen();
    // settle may already have run, for instance when join finished without suspending; waiting for
    // the signal then would never end.
    if (m_subscribePending)
        co_await qCoro(this, &RealtimeChannel::joinSettled);
    if (!self)
        co_return QStringLiteral("The channel was removed");
    // m_outcome holds the error text given to settle; an empty optional means the service accepted
    // the join.
    if (m_outcome)
        co_return *m_outcome;
    co_return Done{};
}

void RealtimeChannel::settle(std::optional<QString> error)
{
    // Only the first settle after a subscribe counts; later calls from a leave, a close or a
    // failure are ignored.
    if (!m_subscribePending)
        return;
    m_subscribePending = false;
    m_outcome = std::move(error);
    Q_EMIT joinSettled();
}

QCoro::Task<> RealtimeChannel::join()
{
    QPointer<RealtimeChannel> self(this);
    setStatus(Status::subscribing);
    // A rejoin starts its own timer, while a running timer from subscribe is kept so that its
    // deadline includes the connect.
    if (!m_joinTimer.isActive())
        m_joinTimer.start(m_client->m_options.timeout);
    std::optional<QString> token;
    if (m_client->m_options.accessToken)
        token = co_await m_client->m_options.accessToken();
    // While the token was awaited, the channel may have been deleted, left or superseded, or the
    // socket may have closed.
    if (!self || !m_wanted || m_status != Status::subscribing || !m_client->isConnected())
        co_return;
    if (!token || token->isEmpty()) {
        // Without a session there is nothing to join with; a join without a token would only be refused.
        m_wanted = false;
        m_joinTimer.stop();
        setStatus(Status::unsubscribed);
        settle(QStringLiteral("No access token for the realtime channel"));
        co_return;
    }
    // The same ref serves as both join_ref and ref of the join frame; handle matches the reply
    // against both.
    m_joinRef = m_client->nextRef();
    m_token = *token;
    m_client->send(Frame{m_joinRef, m_joinRef, wireTopic(), QStringLiteral("phx_join"), joinPayload(*token)});
}

void RealtimeChannel::joinFailed(const QString &why)
{
    m_joinTimer.stop();
    // A leave goes out only while a join is outstanding on a live socket; a refused join has
    // already cleared m_joinRef.
    if (m_status == Status::subscribing && !m_joinRef.isEmpty() && m_client->isConnected()) {
        // A late ok must not leave the service holding a channel we gave up on.
        m_client->send(Frame{m_joinRef, m_client->nextRef(), wireTopic(), QStringLiteral("phx_leave"), {}});
    }
    m_joinRef.clear();
    setStatus(Status::unsubscribed);
    // During a subscribe the failure is final and goes to the waiter; otherwise it is a failed
    // rejoin, which is retried.
    if (m_subscribePending) {
        m_wanted = false;
        settle(why);
        return;
    }
    qCWarning(lcRealtime).noquote() << "rejoin of" << m_topic << "failed:" << why;
    scheduleRejoin();
}

void RealtimeChannel::scheduleRejoin()
{
    // Stops once maxRetryAttempts rejoins are used up; the count returns to 0 on a successful join
    // or a new subscribe.
    if (!m_wanted || m_rejoinTries >= m_client->m_options.maxRetryAttempts)
        return;
    ++m_rejoinTries;
    m_rejoinTimer.start(m_client->m_options.reconnectDelay);
}

// Called on every channel when the socket closes or a heartbeat goes unanswered. m_wanted stays
// set unless a subscribe was waiting, so onClosed can reconnect and onConnected can rejoin.
void RealtimeChannel::socketClosed(const QString &why)
{
    m_joinTimer.stop();
    m_rejoinTimer.stop();
    m_joinRef.clear();
    if (m_subscribePending) {
        m_wanted = false;
        setStatus(Status::unsubscribed);
        settle(why);
        return;
    }
    setStatus(Status::unsubscribed);
}

void RealtimeChannel::leave()
{
    m_wanted = false;
    m_joinTimer.stop();
    m_rejoinTimer.stop();
    // A leave is sent only when there is a join to undo on a live socket; either way the channel
    // ends unsubscribed and a waiting subscribe settles with an error.
    if (m_status == Status::subscribed || m_status == Status::subscribing) {
        setStatus(Status::unsubscribing);
        if (!m_joinRef.isEmpty() && m_client->isConnected())
            m_client->send(Frame{m_joinRef, m_client->nextRef(), wireTopic(), QStringLiteral("phx_leave"), {}});
    }
    m_joinRef.clear();
    setStatus(Status::unsubscribed);
    settle(QStringLiteral("The channel was removed"));
}

void RealtimeChannel::handle(const Frame &frame)
{
    const QString &event = frame.event;
    if (event == QStringLiteral("broadcast")) {
        // Broadcast handlers match the payload's event field regardless of case; every matching
        // handler runs, on a copy of the map so that a handler may unsubscribe.
        const QString name = frame.payload.value(QStringLiteral("event")).toString().toLower();
        const auto handlers = m_broadcastHandlers;
        for (const auto &[wanted, handler] : handlers)
            if (wanted == name)
                handler(frame.payload);
        return;
    }
    // A frame belongs to this channel only if it carries the current join ref, so frames from an
    // earlier join are ignored.
    const bool ours = !m_joinRef.isEmpty() && refText(frame.joinRef) == m_joinRef;
    if (event == QStringLiteral("phx_reply")) {
        // The reply must answer the join itself while the channel is still subscribing; replies to
        // leaves or token pushes are dropped here.
        if (!ours || refText(frame.ref) != m_joinRef || m_status != Status::subscribing)
            return;
        m_joinTimer.stop();
        const QJsonObject response = frame.payload.value(QStringLiteral("response")).toObject();
        if (frame.payload.value(QStringLiteral("status")).toString() == QStringLiteral("ok")) {
            m_rejoinTries = 0;
            // A successful join also resets the client's reconnect counter.
            m_client->m_reconnectTries = 0;
            setStatus(Status::subscribed);
            settle(std::nullopt);
            return;
        }
        const QString reason = response.value(QStringLiteral("reason")).toString();
        m_joinRef.clear();   // refused: nothing to leave
        joinFailed(QStringLiteral("The realtime service refused the join: %1")
                       .arg(reason.isEmpty() ? QStringLiteral("no reason given") : reason));
        return;
    }
    if (event == QStringLiteral("phx_close") && ours) {
        // The service ended the channel (a leave, an expired token, a newer join): it stays closed.
        m_wanted = false;
        m_joinRef.clear();
        m_joinTimer.stop();
        setStatus(Status::unsubscribed);
        settle(QStringLiteral("The realtime service closed the channel"));
        return;
    }
    if (event == QStringLiteral("phx_error") && ours) {
        joinFailed(QStringLiteral("The realtime channel crashed on the service"));
        return;
    }
    if (event == QStringLiteral("system")) {
        const QString status = frame.payload.value(QStringLiteral("status")).toString();
        const QString message = frame.payload.value(QStringLiteral("message")).toString();
        if (status == QStringLiteral("error"))
            qCWarning(lcRealtime).noquote() << "system error on" << m_topic << ":" << message;
        else
            qCDebug(lcRealtime).noquote() << "system on" << m_topic << ":" << message;
    }
    // Anything else (presence_state, presence_diff, …) nobody asked for.
}

// --- RealtimeClient

RealtimeClient::RealtimeClient(const QUrl &endpoint, RealtimeClientOptions options, QObject *parent)
    : QObject(parent), m_url(socketUrl(endpoint, options.apiKey)), m_options(std::move(options)),
      m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
{
    m_heartbeat.setInterval(m_options.heartbeatInterval);
    m_reconnect.setSingleShot(true);
    m_idle.setSingleShot(true);
    m_closeGuard.setSingleShot(true);
    // Both whole messages and single frames are capped at kMaxIncomingBytes.
    m_socket->setMaxAllowedIncomingMessageSize(kMaxIncomingBytes);
    m_socket->setMaxAllowedIncomingFrameSize(kMaxIncomingBytes);
    // The report timer repeats; it runs through a burst of unreadable frames and stops after one
    // quiet interval.
    m_unreadableReport.setInterval(m_options.unreadableReportEvery);
    QObject::connect(&m_unreadableReport, &QTimer::timeout, this, [this] {
        if (m_unreadableIgnored == 0) {
            m_unreadableReport.stop();   // a quiet period ends the episode: the next one is reported at once
            return;
        }
        // Reports the count and resets it; an interval of 5000 ms shows as 5 s.
        qCWarning(lcRealtime).noquote() << QStringLiteral("ignored %1 malformed frames in the last %2 s")
                                               .arg(std::exchange(m_unreadableIgnored, 0))
                                               .arg(m_options.unreadableReportEvery.count() / 1000.0);
    });
    QObject::connect(&m_heartbeat, &QTimer::timeout, this, &RealtimeClient::heartbeat);
    QObject::connect(&m_reconnect, &QTimer::timeout, this, &RealtimeClient::ensureOpen);
    // The idle timer disconnects only if no channel was created in the meantime.
    QObject::connect(&m_idle, &QTimer::timeout, this, [this] {
        if (m_channels.isEmpty())
            disconnect();
    });
    // If the closing handshake does not finish in time, the socket is aborted.
    QObject::connect(&m_closeGuard, &QTimer::timeout, m_socket, &QWebSocket::abort);
    QObject::connect(m_socket, &QWebSocket::connected, this, &RealtimeClient::onConnected);
    // Every way the socket can end up closed, a failed connect included, reaches UnconnectedState
    // and so onClosed.
    QObject::connect(m_socket, &QWebSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            onClosed();
    });
    QObject::connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this](QAbstractSocket::SocketError) { m_lastError = m_socket->errorString(); });
    QObject::connect(m_socket, &QWebSocket::textMessageReceived, this, &RealtimeClient::onText);
    QObject::connect(m_socket, &QWebSocket::binaryMessageReceived, this, &RealtimeClient::onBinary);
}

RealtimeClient::~RealtimeClient()
{
    // Cutting the signals first keeps abort from calling onClosed on a client that is being
    // destroyed.
    m_socket->QObject::disconnect(this);
    m_socket->abort();
}

QUrl RealtimeClient::socketUrl(const QUrl &endpoint, const QString &apiKey)
{
    // An invalid or host-less endpoint, or any scheme other than http, https, ws or wss, gives an
    // empty URL, which ensureOpen reports as a failed connection.
    if (!endpoint.isValid() || endpoint.host().isEmpty())
        return {};
    QUrl url = endpoint;
    const QString scheme = endpoint.scheme().toLower();
    // Secure schemes become wss and plain ones ws; a path of /realtime/v1/ becomes
    // /realtime/v1/websocket, and the new query replaces any query the endpoint had.
    if (scheme == QStringLiteral("https") || scheme == QStringLiteral("wss"))
        url.setScheme(QStringLiteral("wss"));
    else if (scheme == QStringLiteral("http") || scheme == QStringLiteral("ws"))
        url.setScheme(QStringLiteral("ws"));
    else
        return {};
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/websocket"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("apikey"), apiKey);
    query.addQueryItem(QStringLiteral("vsn"), QStringLiteral("2.0.0"));
    url.setQuery(query);
    return url;
}

RealtimeChannel *RealtimeClient::channel(const QString &topic)
{
    // Each call creates a new channel owned by the client, even for a topic already in use;
    // nothing connects until subscribe.
    auto *channel = new RealtimeChannel(this, topic);
    m_channels.append(channel);
    m_idle.stop();
    return channel;
}

void RealtimeClient::removeAllChannels()
{
    // The list is emptied before the channels leave, so nothing that runs during their leave finds
    // them in it; deleteLater keeps each object alive until control returns to the event loop.
    const auto channels = std::exchange(m_channels, {});
    for (RealtimeChannel *channel : channels) {
        channel->leave();
        channel->deleteLater();
    }
    // A connected socket is then closed after disconnectWithoutChannelsAfter unless a new channel
    // arrives first.
    if (isConnected())
        m_idle.start(m_options.disconnectWithoutChannelsAfter);
}

void RealtimeClient::disconnect()
{
    m_reconnect.stop();
    m_idle.stop();
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        // Marks the close as intended so that onClosed does not schedule a reconnect.
        m_closingOnPurpose = true;
        closeSocket(QStringLiteral("client disconnect"));
    }
}

bool RealtimeClient::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void RealtimeClient::ensureOpen()
{
    // Does nothing while connecting, connected or closing; only a socket in UnconnectedState is
    // opened.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        return;
    if (!m_url.isValid()) {
        m_lastError = QStringLiteral("The realtime endpoint is not a websocket address");
        // The bad address is reported through onClosed, so a waiting subscribe settles with this
        // error.
        onClosed();
        return;
    }
    m_closingOnPurpose = false;
    m_lastError.clear();
    QNetworkRequest request(m_url);
    // Harmless where the key is already read from the query; some deployments read only the header.
    request.setRawHeader("apikey", m_options.apiKey.toUtf8());
    qCDebug(lcRealtime) << "connecting";
    m_socket->open(request);
}

QString RealtimeClient::nextRef()
{
    // Refs count up from 1 for the life of the client and are shared by joins, leaves, token
    // pushes and heartbeats.
    return QString::number(++m_ref);
}

void RealtimeClient::send(const Frame &frame)
{
    m_socket->sendTextMessage(QString::fromUtf8(RealtimeWire::encodeText(frame)));
}

void RealtimeClient::onConnected()
{
    qCDebug(lcRealtime) << "connected";
    // Heartbeats start afresh on each connection and wanted channels rejoin; a connection with no
    // channels is dropped after the idle delay.
    m_pendingHeartbeat.clear();
    m_heartbeat.start();
    const auto channels = m_channels;
    for (RealtimeChannel *channel : channels)
        if (channel->m_wanted)
            channel->join();
    if (m_channels.isEmpty())
        m_idle.start(m_options.disconnectWithoutChannelsAfter);
}

void RealtimeClient::onClosed()
{
    m_heartbeat.stop();
    m_closeGuard.stop();
    m_pendingHeartbeat.clear();
    // why carries the last socket error, if there was one, to every channel.
    const QString why = m_lastError.isEmpty() ? QStringLiteral("The realtime connection closed")
                                              : QStringLiteral("The realtime connection failed: %1").arg(m_lastError);
    qCDebug(lcRealtime).noquote() << why;
    bool rejoinLater = false;
    const auto channels = m_channels;
    for (RealtimeChannel *channel : channels) {
        channel->socketClosed(why);
        rejoinLater = rejoinLater || channel->m_wanted;
    }
    // There is no reconnect after a deliberate disconnect, or when no channel still wants to be
    // joined.
    if (m_closingOnPurpose || !rejoinLater)
        return;
    // Reconnects are spaced by reconnectDelay and bounded by maxRetryAttempts; a successful join
    // resets the count.
    if (m_reconnectTries >= m_options.maxRetryAttempts) {
        qCWarning(lcRealtime) << "giving up after" << m_reconnectTries << "reconnect attempts";
        return;
    }
    ++m_reconnectTries;
    m_reconnect.start(m_options.reconnectDelay);
}

void RealtimeClient::closeSocket(const QString &reason)
{
    m_heartbeat.stop();
    m_socket->close(QWebSocketProtocol::CloseCodeNormal, reason);
    // A half-open peer never answers the closing handshake.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_closeGuard.start(m_options.timeout);
}

void RealtimeClient::heartbeat()
{
    // A heartbeat still unanswered at the next tick, one heartbeatInterval later, ends the
    // connection.
    if (!m_pendingHeartbeat.isEmpty()) {
        qCWarning(lcRealtime) << "heartbeat unanswered: reconnecting";
        m_lastError = QStringLiteral("heartbeat timeout");
        // The channels are gone now, not when a dead peer's closing handshake gives up.
        const auto channels = m_channels;
        for (RealtimeChannel *channel : channels)
            channel->socketClosed(m_lastError);
        closeSocket(QStringLiteral("heartbeat timeout"));
        return;
    }
    // Heartbeats carry a null join ref on the phoenix topic; dispatch clears m_pendingHeartbeat
    // when a reply with this ref arrives.
    m_pendingHeartbeat = nextRef();
    send(Frame{QJsonValue::Null, m_pendingHeartbeat, kPhoenix, QStringLiteral("heartbeat"), {}});
}

// Runs after each answered heartbeat. It fetches the current token and sends it only to subscribed
// channels whose token differs, so an unchanged token sends nothing.
QCoro::Task<> RealtimeClient::pushChangedToken()
{
    if (!m_options.accessToken)
        co_return;
    QPointer<RealtimeClient> self(this);
    const std::optional<QString> token = co_await m_options.accessToken();
    // The client may have been deleted, or the socket closed, while the token was awaited.
    if (!self || !token || token->isEmpty() || !isConnected())
        co_return;
    for (RealtimeChannel *channel : std::as_const(m_channels)) {
        if (channel->m_status != RealtimeChannel::Status::subscribed || channel->m_token == *token)
            continue;
        channel->m_token = *token;
        send(Frame{channel->m_joinRef, nextRef(), channel->wireTopic(), QStringLiteral("access_token"),
                   QJsonObject{{QStringLiteral("access_token"), *token}}});
    }
}

void RealtimeClient::onText(const QString &text)
{
    const auto frame = RealtimeWire::parseText(text.toUtf8());
    if (!frame) {
        // Only the first 200 characters of the unreadable text are logged.
        ignoreUnreadable(QStringLiteral("unreadable frame ignored: ") + text.left(200));
        return;
    }
    dispatch(*frame);
}

void RealtimeClient::onBinary(const QByteArray &data)
{
    auto decoded = RealtimeWire::parseBinary(data);
    if (!decoded.frame) {
        ignoreUnreadable(decoded.problem);
        return;
    }
    dispatch(*decoded.frame);
}

void RealtimeClient::ignoreUnreadable(const QString &problem)
{
    // A flood of garbage must not become a flood of log lines: the first is shown, the rest counted.
    if (m_unreadableReport.isActive()) {
        ++m_unreadableIgnored;
        return;
    }
    qCWarning(lcRealtime).noquote() << problem;
    // Starts an episode: further problems within the interval are only counted.
    m_unreadableReport.start();
}

void RealtimeClient::dispatch(const Frame &frame)
{
    // On the phoenix topic only the reply to the pending heartbeat is acted on; every other frame
    // there is dropped.
    if (frame.topic == kPhoenix) {
        if (frame.event == QStringLiteral("phx_reply") && !m_pendingHeartbeat.isEmpty() &&
            refText(frame.ref) == m_pendingHeartbeat) {
            m_pendingHeartbeat.clear();
            pushChangedToken();
        }
        return;
    }
    // Iterates over a copy because a handler may remove channels; every channel with a matching
    // topic gets the frame.
    const auto channels = m_channels;
    for (RealtimeChannel *channel : channels)
        if (channel->wireTopic() == frame.topic)
            channel->handle(frame);
}
