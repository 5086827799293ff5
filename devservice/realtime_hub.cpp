/*
 * Serves a Phoenix-style realtime socket. Each adopted QWebSocket becomes a Connection with an
 * idle timer and a map of joined channels, keyed by full topic. Text frames are parsed as
 * [joinRef, ref, topic, event, payload] arrays and routed to heartbeat, join, token refresh or
 * leave. A join is allowed only on realtime:user:<sub> with a valid realtime token for that sub,
 * and each channel's timer closes it when that token's exp passes. broadcast and sendRaw reach
 * every connection joined to a user's topic; the fault methods crash, drain or notify all
 * channels, while dropAll aborts every connection.
 */
#include "realtime_hub.h"

#include "fault_knobs.h"
#include "json_web_token.h"
#include "time_arithmetic.h"
#include "time_log_store.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>

#include <algorithm>
#include <limits>

namespace {

const QString kPrefix = QStringLiteral("realtime:");

qint64 nowSec()
{
    return QDateTime::currentSecsSinceEpoch();
}

// "realtime:user:abc" → "user:abc", the subtopic the service names in its messages.
QString subtopic(const QString &topic)
{
    return topic.startsWith(kPrefix) ? topic.mid(kPrefix.size()) : topic;
}

// Builds the payload of a "system" event that reports an error on one channel, using the short
// topic name.
QJsonObject systemError(const QString &topic, const QString &message)
{
    return QJsonObject{{QStringLiteral("extension"), QStringLiteral("system")},
                       {QStringLiteral("status"), QStringLiteral("error")},
                       {QStringLiteral("message"), message},
                       {QStringLiteral("channel"), subtopic(topic)}};
}

QJsonObject replyOk(const QJsonObject &response = {})
{
    return QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}, {QStringLiteral("response"), response}};
}

QJsonObject replyError(const QString &reason)
{
    return QJsonObject{{QStringLiteral("status"), QStringLiteral("error")},
                       {QStringLiteral("response"), QJsonObject{{QStringLiteral("reason"), reason}}}};
}

} // namespace

RealtimeHub::RealtimeHub(const TimeLogStore &store, const FaultKnobs &faults, QObject *parent)
    : QObject(parent), m_store(store), m_faults(faults)
{
}

// Handlers are disconnected before abort, so no hub slot runs for a socket that is about to be
// deleted here.
RealtimeHub::~RealtimeHub()
{
    const auto sockets = m_connections.keys();
    for (QWebSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

// The hub takes ownership. The idle timer is a child of the socket, so it dies with the socket and
// never fires for a deleted one.
void RealtimeHub::adopt(std::unique_ptr<QWebSocket> owned)
{
    QWebSocket *socket = owned.release();
    socket->setParent(this);
    Connection c;
    c.socket = socket;
    c.idle = new QTimer(socket);
    c.idle->setSingleShot(true);
    c.idle->setInterval(kIdleCloseMs);
    // The service closes a socket a minute after it last heard from the client; heartbeats keep it open.
    connect(c.idle, &QTimer::timeout, socket, [socket] { socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("idle")); });
    c.idle->start();
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) { onText(socket, text); });
    // Binary frames from the client are not parsed; they only count as activity for the idle
    // timeout.
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &) {
        if (auto it = m_connections.find(socket); it != m_connections.end())
            it->idle->start();
    });
    // Queued, so a connection never disappears while a frame of it is being handled.
    connect(socket, &QWebSocket::disconnected, this, [this, guard = QPointer<QWebSocket>(socket)] {
        if (guard)
            forget(guard);
    }, Qt::QueuedConnection);
    m_connections.insert(socket, c);
}

// Deletes only sockets still in the map, so a second call, or a call after dropAll, does nothing.
void RealtimeHub::forget(QWebSocket *socket)
{
    if (m_connections.remove(socket))
        socket->deleteLater();
}

// Every outgoing text frame uses the same five-element array order the client sends.
void RealtimeHub::send(QWebSocket *socket, const QJsonValue &joinRef, const QJsonValue &ref, const QString &topic,
                       const QString &event, const QJsonObject &payload)
{
    const QJsonArray frame{joinRef, ref, topic, event, payload};
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void RealtimeHub::onText(QWebSocket *socket, const QString &text)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    Connection &c = *it;
    // Restarted before parsing, so even a dropped frame keeps the socket from timing out.
    c.idle->start();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    const QJsonArray frame = doc.array();
    // Malformed frames are dropped and the socket stays open, as the service does.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || frame.size() < 5 || !frame.at(2).isString() ||
        !frame.at(3).isString() || !frame.at(4).isObject()) {
        qWarning("devservice: realtime frame dropped: %s", qPrintable(text.left(200)));
        return;
    }
    const QJsonValue joinRef = frame.at(0);
    const QJsonValue ref = frame.at(1);
    const QString topic = frame.at(2).toString();
    const QString event = frame.at(3).toString();
    const QJsonObject payload = frame.at(4).toObject();

    // Frames on the "phoenix" topic are socket-level. Only a heartbeat gets a reply, and none
    // while the silent-heartbeat knob is on.
    if (topic == QStringLiteral("phoenix")) {
        if (event == QStringLiteral("heartbeat") && !m_faults.realtimeHeartbeatSilent())
            send(socket, QJsonValue::Null, ref, topic, QStringLiteral("phx_reply"), replyOk());
        return;
    }
    // Joins come before the membership check, because the topic is not joined yet.
    if (event == QStringLiteral("phx_join")) {
        join(c, joinRef, ref, topic, payload);
        return;
    }
    if (!c.channels.contains(topic)) {
        send(socket, joinRef, ref, topic, QStringLiteral("phx_reply"), replyError(QStringLiteral("unmatched topic")));
        return;
    }
    // Any other event on a joined topic is ignored.
    if (event == QStringLiteral("access_token"))
        refreshToken(c, topic, payload);
    else if (event == QStringLiteral("phx_leave"))
        leave(c, ref, topic);
}

// Returns an empty string on success, with *expSec and *sub filled in; otherwise it returns the
// refusal reason. *sub may already be set when a later check fails.
QString RealtimeHub::checkToken(const QString &token, const QString &topic, qint64 *expSec, QString *sub) const
{
    if (token.isEmpty())
        return QStringLiteral("Unauthorized: You do not have permissions to read from this Channel topic: %1")
            .arg(subtopic(topic));
    const auto verified = JsonWebToken::verify(token.toUtf8(), m_store.signingSecret(), nowSec());
    switch (verified.problem) {
    case JsonWebToken::Problem::Malformed:
        return QStringLiteral("MalformedJWT: The token provided is not a valid JWT");
    case JsonWebToken::Problem::BadSignature:
        return QStringLiteral("InvalidJWTToken: The token signature is invalid");
    case JsonWebToken::Problem::Expired:
        return QStringLiteral("InvalidJWTToken: Token has expired %1 seconds ago").arg(verified.expiredForSec);
    case JsonWebToken::Problem::None:
        break;
    }
    if (verified.claims.value(QStringLiteral("typ")).toString() != QStringLiteral("realtime"))
        return QStringLiteral("InvalidJWTToken: not a realtime token (use the socket-token endpoint's token)");
    *sub = verified.claims.value(QStringLiteral("sub")).toString();
    const auto user = m_store.user(*sub);
    // A token is revoked when its sid is at or below the user's revokedThrough. An unknown sub
    // skips this check and is still held to the topic check below.
    if (user && verified.claims.value(QStringLiteral("sid")).toInteger() <= user->revokedThrough)
        return QStringLiteral("InvalidJWTToken: Token has been revoked");
    // A token opens only its own user's topic: sub "abc" may join only "realtime:user:abc".
    if (topic != kPrefix + QStringLiteral("user:") + *sub)
        return QStringLiteral("Unauthorized: You do not have permissions to read from this Channel topic: %1")
            .arg(subtopic(topic));
    *expSec = TimeArithmetic::secondsFromJson(verified.claims.value(QStringLiteral("exp")).toDouble());
    return {};
}

void RealtimeHub::join(Connection &c, const QJsonValue &joinRef, const QJsonValue &ref, const QString &topic,
                       const QJsonObject &payload)
{
    const QJsonObject config = payload.value(QStringLiteral("config")).toObject();
    QString reason;
    qint64 expSec = 0;
    QString sub;
    // The checks run in this order, and the first failure becomes the reason. The knob's join
    // error replaces token checking entirely.
    if (!topic.startsWith(kPrefix))
        reason = QStringLiteral("UnknownTopic: channel topics start with \"realtime:\"");
    else if (config.value(QStringLiteral("private")) != QJsonValue(true))
        reason = QStringLiteral("Unauthorized: this stand-in serves private channels only (config.private = true)");
    else if (!m_faults.realtimeJoinError().isEmpty())
        reason = m_faults.realtimeJoinError();
    else
        reason = checkToken(payload.value(QStringLiteral("access_token")).toString(), topic, &expSec, &sub);
    if (!reason.isEmpty()) {
        // The hosted service answers refused joins about five seconds late.
        const int delayMs = m_faults.realtimeJoinRefusalDelayMs();
        if (delayMs <= 0) {
            send(c.socket, joinRef, ref, topic, QStringLiteral("phx_reply"), replyError(reason));
            return;
        }
        QWebSocket *socket = c.socket;
        // The values are captured by copy because c may be gone by the time the timer fires. The
        // timer is parented to the socket, and the map check skips sockets that have already been
        // dropped but not yet deleted.
        QTimer::singleShot(delayMs, socket, [this, socket, joinRef, ref, topic, reason] {
            if (m_connections.contains(socket))
                send(socket, joinRef, ref, topic, QStringLiteral("phx_reply"), replyError(reason));
        });
        return;
    }
    // A second join of a topic replaces the first, which is told it is closed.
    if (auto old = c.channels.find(topic); old != c.channels.end()) {
        // The old channel's joinRef goes in both ref slots. Its expiry timer is deleted at once,
        // because it cannot be the one running here.
        send(c.socket, old->joinRef, old->joinRef, topic, QStringLiteral("phx_close"), {});
        delete old->expiry;
        c.channels.erase(old);
    }
    // The channel starts with no expiry timer; armExpiry below creates it.
    c.channels.insert(topic, Channel{joinRef.toString(), sub, nullptr});
    send(c.socket, joinRef, ref, topic, QStringLiteral("phx_reply"),
         replyOk(QJsonObject{{QStringLiteral("postgres_changes"), QJsonArray()}}));
    armExpiry(c, topic, expSec);
}

// Uses operator[], so callers must pass a topic already in the map, or an empty channel would be
// created. Any earlier timer is replaced, which also drops its timeout connection.
void RealtimeHub::armExpiry(Connection &c, const QString &topic, qint64 expSec)
{
    Channel &channel = c.channels[topic];
    delete channel.expiry;
    channel.expiry = new QTimer(c.socket);
    channel.expiry->setSingleShot(true);
    // Seconds first, clamped to what a timer takes, so the product cannot overflow.
    const qint64 seconds = std::clamp<qint64>(TimeArithmetic::subtract(expSec, nowSec()), 0,
                                              std::numeric_limits<int>::max() / 1000);
    const qint64 ms = seconds * 1000;
    channel.expiry->setInterval(static_cast<int>(ms));
    QWebSocket *socket = c.socket;
    // The lambda looks the connection up again, because the socket may have left the map since the
    // timer was armed.
    connect(channel.expiry, &QTimer::timeout, this, [this, socket, topic, expSec] {
        if (auto it = m_connections.find(socket); it != m_connections.end())
            closeChannel(*it, topic, QStringLiteral("Token has expired %1 seconds ago").arg(std::max<qint64>(0, nowSec() - expSec)));
    });
    channel.expiry->start();
}

// A failing new token closes the channel and reports the reason as a system error. A valid one
// only moves the expiry to the new token's exp.
void RealtimeHub::refreshToken(Connection &c, const QString &topic, const QJsonObject &payload)
{
    qint64 expSec = 0;
    QString sub;
    const QString reason = checkToken(payload.value(QStringLiteral("access_token")).toString(), topic, &expSec, &sub);
    if (!reason.isEmpty()) {
        closeChannel(c, topic, reason);
        return;
    }
    armExpiry(c, topic, expSec);
}

void RealtimeHub::leave(Connection &c, const QJsonValue &ref, const QString &topic)
{
    // onText has already checked membership, so the lookup finds the channel; the reply uses its
    // joinRef.
    const Channel channel = c.channels.value(topic);
    send(c.socket, channel.joinRef, ref, topic, QStringLiteral("phx_reply"), replyOk());
    closeChannel(c, topic, {});
}

// The expiry timer is deleted later rather than now, because this may run inside that timer's own
// timeout. joinRef is copied before the erase for the same reason. A system error, if given, goes
// out before phx_close.
void RealtimeHub::closeChannel(Connection &c, const QString &topic, const QString &systemErrorText)
{
    const auto it = c.channels.find(topic);
    if (it == c.channels.end())
        return;
    const QString joinRef = it->joinRef;
    if (it->expiry)
        it->expiry->deleteLater();
    c.channels.erase(it);
    if (!systemErrorText.isEmpty())
        send(c.socket, joinRef, QJsonValue::Null, topic, QStringLiteral("system"), systemError(topic, systemErrorText));
    send(c.socket, joinRef, joinRef, topic, QStringLiteral("phx_close"), {});
}

// Sends the text unchanged to each connection joined to the user's topic and returns how many
// connections that is.
int RealtimeHub::sendRaw(const QString &sub, const QString &text)
{
    const QString topic = kPrefix + QStringLiteral("user:") + sub;
    int delivered = 0;
    for (Connection &c : m_connections) {
        if (!c.channels.contains(topic))
            continue;
        ++delivered;
        c.socket->sendTextMessage(text);
    }
    return delivered;
}

int RealtimeHub::broadcast(const QString &sub, const QString &event, const QJsonObject &payload)
{
    const QString topic = kPrefix + QStringLiteral("user:") + sub;
    // One id is shared by every copy of this broadcast.
    const QJsonObject meta{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)}};
    int delivered = 0;
    for (Connection &c : m_connections) {
        if (!c.channels.contains(topic))
            continue;
        ++delivered;
        if (!m_faults.realtimeBinary()) {
            send(c.socket, QJsonValue::Null, QJsonValue::Null, topic, QStringLiteral("broadcast"),
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("broadcast")},
                             {QStringLiteral("event"), event},
                             {QStringLiteral("payload"), payload},
                             {QStringLiteral("meta"), meta}});
            continue;
        }
        // Binary user broadcast (kind 4): kind, three lengths, encoding 1 = JSON, then the parts.
        const QByteArray t = topic.toUtf8();
        const QByteArray e = event.toUtf8();
        const QByteArray m = QJsonDocument(meta).toJson(QJsonDocument::Compact);
        if (t.size() > 255 || e.size() > 255 || m.size() > 255)
            continue;
        QByteArray frame;
        frame.append(char(4));
        frame.append(static_cast<char>(t.size()));
        frame.append(static_cast<char>(e.size()));
        frame.append(static_cast<char>(m.size()));
        frame.append(char(1));
        frame += t + e + m + QJsonDocument(payload).toJson(QJsonDocument::Compact);
        c.socket->sendBinaryMessage(frame);
    }
    return delivered;
}

// Entries leave the map and their handlers are disconnected first, so the queued disconnected
// handler never calls forget on them. abort closes without a closing handshake.
void RealtimeHub::dropAll()
{
    const auto sockets = m_connections.keys();
    for (QWebSocket *socket : sockets) {
        m_connections.remove(socket);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

// Every channel on every connection gets phx_error and is removed along with its expiry timer; the
// sockets stay open.
void RealtimeHub::crashChannels()
{
    for (Connection &c : m_connections) {
        for (auto it = c.channels.begin(); it != c.channels.end(); it = c.channels.erase(it)) {
            send(c.socket, it->joinRef, it->joinRef, it.key(), QStringLiteral("phx_error"), {});
            delete it->expiry;
        }
    }
}

// Each joined channel gets an empty presence_state followed by an empty presence_diff.
void RealtimeHub::sendPresence()
{
    for (Connection &c : m_connections) {
        for (auto it = c.channels.constBegin(); it != c.channels.constEnd(); ++it) {
            send(c.socket, QJsonValue::Null, QJsonValue::Null, it.key(), QStringLiteral("presence_state"), {});
            send(c.socket, QJsonValue::Null, QJsonValue::Null, it.key(), QStringLiteral("presence_diff"),
                 QJsonObject{{QStringLiteral("joins"), QJsonObject()}, {QStringLiteral("leaves"), QJsonObject()}});
        }
    }
}

// Channels are not removed here. Each joined channel gets a system ok message, then the socket
// closes with code 1001, and the disconnected handler later forgets the connection.
void RealtimeHub::drain()
{
    for (Connection &c : m_connections) {
        for (auto it = c.channels.constBegin(); it != c.channels.constEnd(); ++it) {
            send(c.socket, it->joinRef, QJsonValue::Null, it.key(), QStringLiteral("system"),
                 QJsonObject{{QStringLiteral("extension"), QStringLiteral("system")},
                             {QStringLiteral("status"), QStringLiteral("ok")},
                             {QStringLiteral("message"), QStringLiteral("Server requested disconnect")},
                             {QStringLiteral("channel"), subtopic(it.key())}});
        }
        c.socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Server requested disconnect"));
    }
}

// Lists every joined channel by its short name; two connections joined to the same topic list it
// twice.
QJsonObject RealtimeHub::state() const
{
    QJsonArray topics;
    for (const Connection &c : m_connections) {
        for (auto it = c.channels.constBegin(); it != c.channels.constEnd(); ++it)
            topics.append(subtopic(it.key()));
    }
    return QJsonObject{{QStringLiteral("connections"), static_cast<qint64>(m_connections.size())},
                       {QStringLiteral("channels"), topics}};
}
