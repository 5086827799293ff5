// The stand-in's realtime endpoint: joins, replies, heartbeats and the broadcasts that logging triggers.
#include "devservice_client.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using namespace DevServiceWire;

namespace {

// Spins the event loop until the condition holds or the time is up.
template <typename Condition>
void waitUntil(Condition condition, int timeoutMs)
{
    // The clock starts before the first check, so a condition that already holds returns at once
    // without spinning the event loop.
    QElapsedTimer waited;
    waited.start();
    // Each pass lets the event loop run for about 10 ms so socket signals can be delivered. On
    // timeout it returns quietly, and the caller must check the outcome itself.
    while (!condition() && waited.elapsed() < timeoutMs)
        QTest::qWait(10);
}

} // namespace

namespace {

// Fixed start time in milliseconds for the logged segments, so request bodies do not depend on the
// wall clock.
constexpr qint64 T0 = 1772438400000;

// One websocket connection that keeps every frame it receives.
class Socket : public QObject
{
public:
    // The connection's signals are wired in the constructor, so frames received before a test
    // looks are still kept.
    QWebSocket ws;
    // Each text frame is parsed as a JSON array in Phoenix v2 order: join ref, ref, topic, event,
    // payload. Text that is not a JSON array is stored as an empty array.
    QList<QJsonArray> frames;
    // Raw binary frames, kept in arrival order, for tests that decode the binary broadcast layout
    // themselves.
    QList<QByteArray> binary;

    Socket()
    {
        connect(&ws, &QWebSocket::textMessageReceived, this,
                [this](const QString &text) { frames.append(QJsonDocument::fromJson(text.toUtf8()).array()); });
        connect(&ws, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &data) { binary.append(data); });
    }

    // The default query carries an API key and protocol version 2.0.0. Refusal tests pass their
    // own query to drop or change either one.
    bool open(const QString &base, const QString &query = QStringLiteral("?apikey=dev-key&vsn=2.0.0"))
    {
        QString url = base;
        // The service base is an http URL, and the websocket endpoint lives on the same host and
        // port under the ws scheme.
        url.replace(QStringLiteral("http://"), QStringLiteral("ws://"));
        QSignalSpy connected(&ws, &QWebSocket::connected);
        QSignalSpy closed(&ws, &QWebSocket::disconnected);
        ws.open(QUrl(url + QStringLiteral("/realtime/v1/websocket") + query));
        // Either signal ends the wait, so a refused upgrade returns as soon as the socket closes
        // instead of after the full 5000 ms.
        waitUntil([&] { return connected.count() + closed.count() > 0; }, 5000);
        // True only if the connection opened. A refusal, or no answer within 5 s, gives false.
        return connected.count() == 1;
    }

    // Frames go out as compact JSON text. Nothing checks or waits for a reply here.
    void push(const QJsonArray &frame) { ws.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact))); }

    // Sends phx_join with the same value as join ref and ref. A second join on one socket needs a
    // new ref, or find would return the earlier reply.
    void join(const QString &topic, const QJsonValue &token, bool isPrivate = true, const QString &ref = QStringLiteral("1"))
    {
        // Broadcast ack/self and presence are turned off and no database changes are requested.
        // Only the private flag varies per call.
        QJsonObject payload{{QStringLiteral("config"),
                             QJsonObject{{QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
                                         {QStringLiteral("presence"), QJsonObject{{QStringLiteral("key"), QString()}, {QStringLiteral("enabled"), false}}},
                                         {QStringLiteral("postgres_changes"), QJsonArray()},
                                         {QStringLiteral("private"), isPrivate}}}};
        // An undefined token leaves access_token out of the payload entirely, which differs from
        // sending an empty string.
        if (!token.isUndefined())
            payload.insert(QStringLiteral("access_token"), token);
        push(QJsonArray{ref, ref, QStringLiteral("realtime:") + topic, QStringLiteral("phx_join"), payload});
    }

    // The first frame with this event (and ref, when given) received so far.
    [[nodiscard]] QJsonArray find(const QString &event, const QJsonValue &ref = QJsonValue::Undefined) const
    {
        for (const QJsonArray &f : frames) {
            // The ref is compared as a JSON value, so the string "1" does not match the number 1.
            if (f.at(3).toString() == event && (ref.isUndefined() || f.at(1) == ref))
                return f;
        }
        // An empty array means nothing matched yet. status() of an empty array is an empty string,
        // so QTRY_COMPARE keeps retrying.
        return {};
    }
};

// Reads payload.status of a reply frame, or an empty string when the field or frame is missing.
QString status(const QJsonArray &reply)
{
    return reply.at(4).toObject().value(QStringLiteral("status")).toString();
}

// Reads payload.response.reason, the text a refused join reply carries.
QString reason(const QJsonArray &reply)
{
    return reply.at(4).toObject().value(QStringLiteral("response")).toObject().value(QStringLiteral("reason")).toString();
}

} // namespace

// One service process is started for the whole class and reset before every test function. Each
// test then opens its own sockets, authenticated with a ticket fetched with ada's session token.
class DevServiceRealtimeTest : public QObject
{
    Q_OBJECT

private:
    DevServiceProcess m_svc;
    QByteArray m_token;
    QString m_topic;
    QString m_ticket;

    // The ticket's lifetime is fixed when it is issued. Tests that change the realtimeTokenTtlSec
    // fault call this again afterwards so the new ticket follows the new TTL.
    void fetchTicket()
    {
        const QJsonObject ticket = m_svc.get(QStringLiteral("/api/auth/socket-token"), m_token).json();
        m_topic = ticket.value(QStringLiteral("realtimeTopic")).toString();
        m_ticket = ticket.value(QStringLiteral("realtimeToken")).toString();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_svc.start()); }

    void init()
    {
        // The reset clears faults and data left by the previous test, so each test starts from the
        // same state.
        QCOMPARE(m_svc.admin(QStringLiteral("/__admin/reset")).status, 200);
        m_token = m_svc.tokenFor(QStringLiteral("ada@example.com"));
        fetchTicket();
        // Every join below targets this per-user topic. The check fails early if the endpoint
        // returned no topic.
        QVERIFY(m_topic.startsWith(QStringLiteral("user:")));
    }

    void joinHeartbeatAndLogBroadcasts()
    {
        Socket s;
        QVERIFY(s.open(m_svc.base()));
        s.join(m_topic, m_ticket);
        // The reply is matched by ref "1", the ref join() uses by default.
        QTRY_VERIFY(!s.find(QStringLiteral("phx_reply"), QStringLiteral("1")).isEmpty());
        const QJsonArray joined = s.find(QStringLiteral("phx_reply"), QStringLiteral("1"));
        // Field 0 is the join ref, echoed back from the join.
        QCOMPARE(joined.at(0).toString(), QStringLiteral("1"));
        QCOMPARE(joined.at(2).toString(), QStringLiteral("realtime:") + m_topic);
        QCOMPARE(status(joined), QStringLiteral("ok"));

        // A heartbeat uses the phoenix topic and has no join ref (null), with its own ref "2".
        s.push(QJsonArray{QJsonValue::Null, QStringLiteral("2"), QStringLiteral("phoenix"), QStringLiteral("heartbeat"), QJsonObject()});
        QTRY_COMPARE(status(s.find(QStringLiteral("phx_reply"), QStringLiteral("2"))), QStringLiteral("ok"));
        s.push(QJsonArray{1, 2}); // malformed frames are dropped, the socket stays open

        // Only the last request of a logging call (emitSocket) announces it.
        const QString log = QStringLiteral("/api/segments/log");
        // This request is sent with false and the next with true, so only the second should
        // produce a logAdded broadcast.
        QCOMPARE(m_svc.postJson(log, fullRequest({{uuid(1), T0, T0 + 1000}}, false), m_token).status, 200);
        QCOMPARE(m_svc.postJson(log, fullRequest({{uuid(2), T0, T0 + 2000}}, true), m_token).status, 200);
        QTRY_VERIFY(!s.find(QStringLiteral("broadcast")).isEmpty());
        // The broadcast envelope sits in field 4 and nests the app event name and payload one
        // level down.
        const QJsonObject added = s.find(QStringLiteral("broadcast")).at(4).toObject();
        QCOMPARE(added.value(QStringLiteral("type")).toString(), QStringLiteral("broadcast"));
        QCOMPARE(added.value(QStringLiteral("event")).toString(), QStringLiteral("logAdded"));
        QVERIFY(added.value(QStringLiteral("payload")).isObject());

        // Unlogging is a DELETE with the session token as a bearer header and an empty body.
        QCOMPARE(m_svc.send("DELETE", QStringLiteral("/api/segments/%1/unlog").arg(uuid(2)), {},
                            {{QByteArray("Authorization"), "Bearer " + m_token}}).status, 200);
        // This relies on logDeleted being the most recent frame received on the socket.
        QTRY_COMPARE(s.frames.last().at(4).toObject().value(QStringLiteral("event")).toString(), QStringLiteral("logDeleted"));
        // The id is compared with the lower-cased form of uuid(2).
        QCOMPARE(s.frames.last().at(4).toObject().value(QStringLiteral("payload")).toObject()
                     .value(QStringLiteral("id")).toString(), uuid(2).toLower());
        // Exactly two broadcasts are expected: one logAdded from the second log request and one
        // logDeleted. An announcement from the first request would make this 3.
        qsizetype broadcasts = 0;
        for (const QJsonArray &f : std::as_const(s.frames))
            broadcasts += f.at(3).toString() == QStringLiteral("broadcast");
        QCOMPARE(broadcasts, 2);
    }

    // Each row names how the join is spoiled and the prefix its refusal reason must start with.
    void joinRefusals_data()
    {
        QTest::addColumn<QString>("topicOverride");
        QTest::addColumn<QString>("tokenKind");
        QTest::addColumn<bool>("isPrivate");
        QTest::addColumn<QString>("reasonStart");
        QTest::addRow("session token instead of ticket") << "" << "session" << true << "InvalidJWTToken";
        QTest::addRow("another user's topic") << "user:someone-else" << "ticket" << true << "Unauthorized";
        QTest::addRow("no access_token") << "" << "none" << true << "Unauthorized";
        QTest::addRow("not a JWT") << "" << "garbage" << true << "MalformedJWT";
        QTest::addRow("expired ticket") << "" << "expired" << true << "InvalidJWTToken: Token has expired";
        QTest::addRow("public channel") << "" << "ticket" << false << "Unauthorized";
        QTest::addRow("injected join error") << "" << "injected" << true << "RealtimeRestarting";
    }

    void joinRefusals()
    {
        QFETCH(QString, topicOverride);
        QFETCH(QString, tokenKind);
        QFETCH(bool, isPrivate);
        QFETCH(QString, reasonStart);
        // Rows default to the valid ticket. The injected row keeps it and makes the service refuse
        // anyway.
        QJsonValue token = m_ticket;
        if (tokenKind == QStringLiteral("session"))
            token = QString::fromLatin1(m_token);
        else if (tokenKind == QStringLiteral("none"))
            token = QJsonValue::Undefined;
        else if (tokenKind == QStringLiteral("garbage"))
            token = QStringLiteral("abc");
        else if (tokenKind == QStringLiteral("injected"))
            m_svc.admin(QStringLiteral("/__admin/faults"),
                        QJsonObject{{QStringLiteral("realtimeJoinError"), QStringLiteral("RealtimeRestarting: Realtime is restarting, please standby")}});
        else if (tokenKind == QStringLiteral("expired")) {
            // A negative TTL makes the next ticket expire before it is issued. fetchTicket must
            // come after the fault change.
            m_svc.admin(QStringLiteral("/__admin/faults"), QJsonObject{{QStringLiteral("realtimeTokenTtlSec"), -5}});
            fetchTicket();
            token = m_ticket;
        }
        Socket s;
        QVERIFY(s.open(m_svc.base()));
        // An empty override means the user's own topic.
        s.join(topicOverride.isEmpty() ? m_topic : topicOverride, token, isPrivate);
        QTRY_VERIFY(!s.find(QStringLiteral("phx_reply"), QStringLiteral("1")).isEmpty());
        const QJsonArray reply = s.find(QStringLiteral("phx_reply"), QStringLiteral("1"));
        QCOMPARE(status(reply), QStringLiteral("error"));
        // Only the prefix is checked, because the service may add detail. On failure the actual
        // reason is printed.
        QVERIFY2(reason(reply).startsWith(reasonStart), qPrintable(reason(reply)));
    }

    void channelClosesWhenTicketExpiresOrRefreshFails()
    {
        // A two-second ticket lapses while the channel is joined, within the 5000 ms wait below.
        m_svc.admin(QStringLiteral("/__admin/faults"), QJsonObject{{QStringLiteral("realtimeTokenTtlSec"), 2}});
        fetchTicket();
        Socket s;
        QVERIFY(s.open(m_svc.base()));
        s.join(m_topic, m_ticket);
        QTRY_COMPARE(status(s.find(QStringLiteral("phx_reply"), QStringLiteral("1"))), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!s.find(QStringLiteral("phx_close")).isEmpty(), 5000);
        // This is read once, with no retry, so the system message must arrive no later than
        // phx_close.
        const QJsonObject system = s.find(QStringLiteral("system")).at(4).toObject();
        QCOMPARE(system.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        QVERIFY(system.value(QStringLiteral("message")).toString().startsWith(QStringLiteral("Token has expired")));
        QCOMPARE(system.value(QStringLiteral("channel")).toString(), m_topic);

        // A refresh with a token that does not verify closes the channel at once.
        Socket t;
        QVERIFY(t.open(m_svc.base()));
        // The TTL is set back to an hour so the second ticket outlives the rest of the test. Only
        // the bad refresh should close the channel.
        m_svc.admin(QStringLiteral("/__admin/faults"), QJsonObject{{QStringLiteral("realtimeTokenTtlSec"), 3600}});
        fetchTicket();
        t.join(m_topic, m_ticket);
        QTRY_COMPARE(status(t.find(QStringLiteral("phx_reply"), QStringLiteral("1"))), QStringLiteral("ok"));
        // An access_token event on the joined topic, under join ref "1", carries a token that is
        // not a valid JWT.
        t.push(QJsonArray{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("realtime:") + m_topic,
                          QStringLiteral("access_token"), QJsonObject{{QStringLiteral("access_token"), QStringLiteral("x.y.z")}}});
        QTRY_VERIFY(!t.find(QStringLiteral("phx_close")).isEmpty());
        // phx_close carries the join ref of the channel it closes.
        QCOMPARE(t.find(QStringLiteral("phx_close")).at(0).toString(), QStringLiteral("1"));
    }

    void binaryBroadcastsAreKindFour()
    {
        // With this fault set, broadcasts reach the socket as binary frames instead of text.
        m_svc.admin(QStringLiteral("/__admin/faults"), QJsonObject{{QStringLiteral("realtimeBinary"), true}});
        Socket s;
        QVERIFY(s.open(m_svc.base()));
        s.join(m_topic, m_ticket);
        QTRY_COMPARE(status(s.find(QStringLiteral("phx_reply"), QStringLiteral("1"))), QStringLiteral("ok"));
        const HttpReply sent = m_svc.admin(QStringLiteral("/__admin/broadcast"),
                                           QJsonObject{{QStringLiteral("user"), QStringLiteral("ada@example.com")},
                                                       {QStringLiteral("event"), QStringLiteral("logAdded")},
                                                       {QStringLiteral("payload"), QJsonObject{{QStringLiteral("n"), 1}}}});
        // One socket is joined to ada's topic, so the service reports exactly one delivery.
        QCOMPARE(sent.json().value(QStringLiteral("delivered")).toInt(), 1);
        QTRY_COMPARE(s.binary.size(), 1);
        const QByteArray f = s.binary.first();
        const QByteArray topic = (QStringLiteral("realtime:") + m_topic).toUtf8();
        // The header is 5 bytes: kind 4, topic length, event length, metadata length, then a byte
        // the test expects to be 1. Topic, event, metadata and the JSON payload follow in that
        // order.
        QCOMPARE(int(f.at(0)), 4);
        // Casting to quint8 keeps a topic longer than 127 bytes from reading as negative.
        QCOMPARE(int(quint8(f.at(1))), topic.size());
        // 8 is the length of "logAdded".
        QCOMPARE(int(f.at(2)), 8);
        QCOMPARE(int(f.at(4)), 1);
        QCOMPARE(f.mid(5, topic.size()), topic);
        QCOMPARE(f.mid(5 + topic.size(), 8), QByteArray("logAdded"));
        const int metaLen = quint8(f.at(3));
        // The payload offset is 5 plus the topic length, plus 8 for the event, plus metaLen. For a
        // 20-byte topic and empty metadata, the payload starts at byte 33.
        QCOMPARE(QJsonDocument::fromJson(f.mid(5 + topic.size() + 8 + metaLen)).object().value(QStringLiteral("n")).toInt(), 1);
    }

    void upgradesWithoutKeyOrVersionAreRefused_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addRow("no apikey") << "?vsn=2.0.0" << 401;
        QTest::addRow("protocol version 1") << "?apikey=k&vsn=1.0.0" << 400;
        QTest::addRow("injected 429") << "?apikey=k&vsn=2.0.0" << 429;
    }

    void upgradesWithoutKeyOrVersionAreRefused()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        // The 429 row's query is valid. Only the injected fault on the next upgrade request makes
        // it fail.
        if (status == 429) {
            m_svc.admin(QStringLiteral("/__admin/faults"),
                        QJsonObject{{QStringLiteral("failNext"), QJsonObject{{QStringLiteral("path"), QStringLiteral("/realtime/v1/websocket")},
                                                                             {QStringLiteral("status"), 429}}}});
        }
        Socket s;
        // open() returns false when the upgrade is refused and the socket closes.
        QVERIFY(!s.open(m_svc.base(), query));
        // The request log is filtered to realtime paths. Its last entry is this upgrade attempt.
        const QJsonArray requests = m_svc.send("GET", QStringLiteral("/__admin/requests?path=/realtime/*")).json()
                                        .value(QStringLiteral("requests")).toArray();
        QCOMPARE(requests.last().toObject().value(QStringLiteral("status")).toInt(), status);
    }

    // The hosted service's habits that clients must survive: late refusals, a half-open socket, crashed channels,
    // a drain, and presence messages nobody asked for.
    void realtimeKnobs()
    {
        const auto faults = [this](const QJsonObject &knobs) {
            QCOMPARE(m_svc.admin(QStringLiteral("/__admin/faults"), knobs).status, 200);
        };
        // The join error and both refusal delays apply to everything that follows until the faults
        // are changed.
        faults({{QStringLiteral("realtimeJoinError"), QStringLiteral("Unauthorized: nope")},
                {QStringLiteral("realtimeJoinRefusalDelayMs"), 500},
                {QStringLiteral("realtimeUpgradeRefusalDelayMs"), 500}});
        QElapsedTimer clock;
        clock.start();
        Socket refused;
        // No apikey, so the upgrade is refused, but only after the 500 ms delay.
        QVERIFY(!refused.open(m_svc.base(), QStringLiteral("?vsn=2.0.0")));
        // 450 leaves 50 ms of slack under the configured 500 ms delay.
        QVERIFY(clock.elapsed() >= 450);

        Socket s;
        QVERIFY(s.open(m_svc.base()));
        clock.restart();
        s.join(m_topic, m_ticket);
        QTRY_COMPARE(status(s.find(QStringLiteral("phx_reply"), QStringLiteral("1"))), QStringLiteral("error"));
        QVERIFY(clock.elapsed() >= 450);

        // An empty join error clears the refusal. Heartbeats now go unanswered.
        faults({{QStringLiteral("realtimeJoinError"), QString()}, {QStringLiteral("realtimeHeartbeatSilent"), true}});
        // Ref "2" is used because the error reply under ref "1" is still in frames.
        s.join(m_topic, m_ticket, true, QStringLiteral("2"));
        QTRY_COMPARE(status(s.find(QStringLiteral("phx_reply"), QStringLiteral("2"))), QStringLiteral("ok"));
        s.push(QJsonArray{QJsonValue::Null, QStringLiteral("3"), QStringLiteral("phoenix"), QStringLiteral("heartbeat"), QJsonObject()});
        // The test is waiting for an absence, so it waits a fixed time instead of retrying.
        QTest::qWait(300);
        QVERIFY(s.find(QStringLiteral("phx_reply"), QStringLiteral("3")).isEmpty());
        // The socket stays connected even though the heartbeat got no reply.
        QCOMPARE(s.ws.state(), QAbstractSocket::ConnectedState);

        faults({{QStringLiteral("realtimePresence"), true}});
        // Presence messages arrive even though the join disabled presence.
        QTRY_VERIFY(!s.find(QStringLiteral("presence_state")).isEmpty() && !s.find(QStringLiteral("presence_diff")).isEmpty());

        faults({{QStringLiteral("realtimePhxError"), true}});
        QTRY_VERIFY(!s.find(QStringLiteral("phx_error")).isEmpty());
        // The crash is reported under join ref "2" of the channel joined above.
        QCOMPARE(s.find(QStringLiteral("phx_error")).at(0).toString(), QStringLiteral("2"));
        // The admin view lists no channels once the crashed channel is gone.
        QTRY_COMPARE(m_svc.send("GET", QStringLiteral("/__admin/realtime")).json().value(QStringLiteral("channels")).toArray().size(), 0);

        // Ref "4" is used because "2" and "3" are already taken by the earlier join and heartbeat.
        s.join(m_topic, m_ticket, true, QStringLiteral("4"));
        QTRY_COMPARE(status(s.find(QStringLiteral("phx_reply"), QStringLiteral("4"))), QStringLiteral("ok"));
        // The spy is created before the drain fault so the disconnect cannot be missed.
        QSignalSpy closed(&s.ws, &QWebSocket::disconnected);
        faults({{QStringLiteral("realtimeDrain"), true}});
        QTRY_COMPARE(closed.count(), 1);
        // The last frame before the close is the drain notice.
        const QJsonObject drained = s.frames.last().at(4).toObject();
        QCOMPARE(drained.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        QCOMPARE(drained.value(QStringLiteral("message")).toString(), QStringLiteral("Server requested disconnect"));
    }

    void dropRealtimeCutsConnections()
    {
        Socket s;
        QVERIFY(s.open(m_svc.base()));
        QSignalSpy closed(&s.ws, &QWebSocket::disconnected);
        // The socket never joins a channel, so the drop applies to bare connections too.
        QCOMPARE(m_svc.admin(QStringLiteral("/__admin/faults"), QJsonObject{{QStringLiteral("dropRealtime"), true}}).status, 200);
        QTRY_COMPARE(closed.count(), 1);
    }
};

// Runs with a QCoreApplication and no GUI. QWebSocket only needs the event loop.
QTEST_GUILESS_MAIN(DevServiceRealtimeTest)
#include "devservice_realtime_test.moc"
