// Channel tickets and tokens, kind 4 broadcast decoding, and when the ticket cache asks the API again.
#include "realtime_token.h"
#include "realtime_token_cache.h"
#include "realtime_wire.h"
#include "service_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace {

// JWT segments use the URL-safe alphabet with no '=' padding, so the decoder under test must
// restore the padding itself.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Builds header.claims.signature with a fixed header and a fixed third segment; the "empty
// signature kept" case shows claims() does not check that segment's content.
QString jwt(const QJsonObject &claims)
{
    return base64Url(R"({"alg":"HS256","typ":"JWT"})") + u'.' +
           base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + u".c2ln"_s;
}

// A fixed instant, so every exp below is set relative to it and freshness never depends on the
// real clock.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// A kind 4 frame is a 5-byte header (kind, then the topic, event and meta lengths as one byte
// each, then the encoding byte) followed by the four fields; e.g. topic "realtime:user:abc" puts
// 17 in byte 1. A length above 255 would wrap in char().
QByteArray kind4(const QByteArray &topic, const QByteArray &event, const QByteArray &meta, char encoding,
                 const QByteArray &payload)
{
    QByteArray frame;
    frame.append(char(4)).append(char(topic.size())).append(char(event.size())).append(char(meta.size()));
    frame.append(encoding);
    return frame + topic + event + meta + payload;
}

} // namespace

class TestRealtimeToken : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void claims_data();
    void claims();
    void freshness_data();
    void freshness();
    void ticketFromResponse_data();
    void ticketFromResponse();
    void payloadOfBroadcast();
    void retryDelays();
    void binaryBroadcast_data();
    void binaryBroadcast();
    void textFrames_data();
    void textFrames();
    void cacheReusesFreshTicketAndSharesOneFetch();
    void cacheDoesNotKeepFailuresOrEmptyAnswers();
};

void TestRealtimeToken::claims_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("sub");

    // exp is 500 s after kNow.
    const QString good = jwt({{u"sub"_s, u"abc"_s}, {u"exp"_s, 1'800'000'500}});
    QTest::addRow("three pieces") << good << true << u"abc"_s;
    // "-" and "_" only appear in Base64URL: "?>" and "??" encode to "Pz4" and "Pz8", "~~~" to "fn5-".
    QTest::addRow("url alphabet") << (u"h."_s + base64Url(R"({"sub":"a?>~~~"})") + u".s"_s) << true << u"a?>~~~"_s;
    // {"sub":"ab"} is 11 bytes, not a multiple of 3, so its unpadded Base64 lacks one '=' that the
    // decoder has to add back.
    QTest::addRow("padding needed") << (u"h."_s + base64Url(R"({"sub":"ab"})") + u".s"_s) << true << u"ab"_s;
    // Keeps only the first two dot-separated segments.
    QTest::addRow("two pieces") << good.section(u'.', 0, 1) << false << QString();
    QTest::addRow("four pieces") << (good + u".x"_s) << false << QString();
    // A trailing dot still makes three segments, the last one empty, and that is accepted.
    QTest::addRow("empty signature kept") << (good.section(u'.', 0, 1) + u'.') << true << u"abc"_s;
    // '@' is in neither Base64 alphabet, so the claims segment cannot be decoded.
    QTest::addRow("not base64") << u"h.@@@.s"_s << false << QString();
    QTest::addRow("array claims") << (u"h."_s + base64Url("[1]") + u".s"_s) << false << QString();
    QTest::addRow("not json") << (u"h."_s + base64Url("sub") + u".s"_s) << false << QString();
    QTest::addRow("empty") << QString() << false << QString();
}

void TestRealtimeToken::claims()
{
    QFETCH(QString, token);
    QFETCH(bool, readable);
    QFETCH(QString, sub);
    const auto c = RealtimeToken::claims(token);
    QCOMPARE(c.has_value(), readable);
    if (readable)
        QCOMPARE(c->value(u"sub"_s).toString(), sub);
}

void TestRealtimeToken::freshness_data()
{
    QTest::addColumn<QJsonValue>("exp");
    QTest::addColumn<bool>("fresh");
    const qint64 now = kNow.toSecsSinceEpoch();
    // Fresh means more than 180 s remain: 181 passes, exactly 180 fails, and 180.5 passes, so a
    // fractional exp is not rounded down.
    QTest::addRow("181 s left") << QJsonValue(now + 181) << true;
    QTest::addRow("180 s left") << QJsonValue(now + 180) << false;
    QTest::addRow("expired") << QJsonValue(now - 5) << false;
    QTest::addRow("fractional, just over") << QJsonValue(double(now) + 180.5) << true;
    // exp must be a JSON number; a numeric string counts as no expiry and so as not fresh.
    QTest::addRow("exp as text") << QJsonValue(QString::number(now + 3600)) << false;
    QTest::addRow("no exp") << QJsonValue(QJsonValue::Undefined) << false;
    // An exp too large to be a real time is refused instead of being treated as never expiring.
    QTest::addRow("absurdly far") << QJsonValue(1e300) << false;
}

void TestRealtimeToken::freshness()
{
    QFETCH(QJsonValue, exp);
    QFETCH(bool, fresh);
    QJsonObject claims{{u"sub"_s, u"abc"_s}};
    if (!exp.isUndefined())
        claims.insert(u"exp"_s, exp);
    QCOMPARE(RealtimeToken::isFresh({jwt(claims), u"user:abc"_s}, kNow), fresh);
}

void TestRealtimeToken::ticketFromResponse_data()
{
    QTest::addColumn<QJsonObject>("response");
    QTest::addColumn<QString>("topic");   // empty: no ticket

    const QString withSub = jwt({{u"sub"_s, u"u1"_s}});
    const QString withoutSub = jwt({{u"exp"_s, 1}});
    QTest::addRow("token and topic") << QJsonObject{{u"realtimeToken"_s, withSub}, {u"realtimeTopic"_s, u"team:9"_s}}
                                     << u"team:9"_s;
    // With no realtimeTopic the topic becomes "user:" plus the token's sub, here "user:u1".
    QTest::addRow("topic from sub") << QJsonObject{{u"realtimeToken"_s, withSub}} << u"user:u1"_s;
    // An empty realtimeTopic is treated as missing, so the sub fallback applies.
    QTest::addRow("empty topic falls back to sub")
        << QJsonObject{{u"realtimeToken"_s, withSub}, {u"realtimeTopic"_s, QString()}} << u"user:u1"_s;
    QTest::addRow("neither topic nor sub") << QJsonObject{{u"realtimeToken"_s, withoutSub}} << QString();
    QTest::addRow("empty sub") << QJsonObject{{u"realtimeToken"_s, jwt({{u"sub"_s, QString()}})}} << QString();
    // The sub fallback needs a non-empty string; a number or empty string means no ticket.
    QTest::addRow("numeric sub") << QJsonObject{{u"realtimeToken"_s, jwt({{u"sub"_s, 7}})}} << QString();
    QTest::addRow("no token") << QJsonObject{{u"realtimeTopic"_s, u"user:u1"_s}} << QString();
    QTest::addRow("empty token") << QJsonObject{{u"realtimeToken"_s, QString()}, {u"realtimeTopic"_s, u"user:u1"_s}}
                                 << QString();
    QTest::addRow("empty answer") << QJsonObject{} << QString();
}

void TestRealtimeToken::ticketFromResponse()
{
    QFETCH(QJsonObject, response);
    QFETCH(QString, topic);
    const auto ticket = RealtimeToken::ticket(response);
    QCOMPARE(ticket.has_value(), !topic.isEmpty());
    if (ticket) {
        QCOMPARE(ticket->topic, topic);
        // The ticket keeps the token text exactly as the response gave it.
        QCOMPARE(ticket->token, response.value(u"realtimeToken"_s).toString());
    }
}

void TestRealtimeToken::payloadOfBroadcast()
{
    const QJsonObject payload{{u"id"_s, u"x"_s}};
    QCOMPARE(RealtimeToken::payloadOfBroadcast({{u"event"_s, u"logAdded"_s}, {u"payload"_s, payload}}), payload);
    // Only an object payload is returned; an array, a string or no payload gives an empty object.
    QCOMPARE(RealtimeToken::payloadOfBroadcast({{u"payload"_s, QJsonArray{1}}}), QJsonObject());
    QCOMPARE(RealtimeToken::payloadOfBroadcast({{u"payload"_s, u"text"_s}}), QJsonObject());
    QCOMPARE(RealtimeToken::payloadOfBroadcast({}), QJsonObject());
}

void TestRealtimeToken::retryDelays()
{
    QList<int> delays;
    // Attempts -1 to 6 give 5, 5, 10, 20, 40, 60, 60, 60: attempt 0 and below wait 5 s, each later
    // attempt doubles, and anything from attempt 4 (which would be 80) is held at 60.
    for (int attempt = -1; attempt <= 6; ++attempt)
        delays.append(RealtimeToken::retryDelay(attempt));
    QCOMPARE(delays, (QList<int>{5, 5, 10, 20, 40, 60, 60, 60}));
    // A huge attempt count still gives 60, so the doubling cannot overflow into a small or
    // negative delay.
    QCOMPARE(RealtimeToken::retryDelay(std::numeric_limits<int>::max()), 60);
}

void TestRealtimeToken::binaryBroadcast_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QJsonObject>("message");   // empty: rejected

    const QByteArray topic = "realtime:user:abc";
    // With encoding 1 the meta and payload are parsed as JSON objects and wrapped with type
    // "broadcast" and the frame's event.
    QTest::addRow("json with meta")
        << kind4(topic, "logAdded", R"({"id":"m1"})", 1, R"({"date":"2026-12-11"})")
        << QJsonObject{{u"type"_s, u"broadcast"_s}, {u"event"_s, u"logAdded"_s},
                       {u"meta"_s, QJsonObject{{u"id"_s, u"m1"_s}}},
                       {u"payload"_s, QJsonObject{{u"date"_s, u"2026-12-11"_s}}}};
    // An empty meta leaves the "meta" key out of the message altogether.
    QTest::addRow("json without meta")
        << kind4(topic, "logDeleted", {}, 1, R"({"id":"s1"})")
        << QJsonObject{{u"type"_s, u"broadcast"_s}, {u"event"_s, u"logDeleted"_s},
                       {u"payload"_s, QJsonObject{{u"id"_s, u"s1"_s}}}};
    // With encoding 0 the payload bytes are not parsed but carried as padded standard Base64: 00
    // FF becomes "AP8=".
    QTest::addRow("raw payload as base64")
        << kind4(topic, "blob", {}, 0, QByteArray("\x00\xff", 2))
        << QJsonObject{{u"type"_s, u"broadcast"_s}, {u"event"_s, u"blob"_s}, {u"payload"_s, u"AP8="_s}};
    const QByteArray whole = kind4(topic, "logAdded", R"({"id":"m1"})", 1, R"({"a":1})");
    // 5 header bytes, 17 topic bytes, the 8 bytes of "logAdded", then only 3 of the 11 meta bytes.
    QTest::addRow("cut inside the meta") << whole.left(5 + topic.size() + 8 + 3) << QJsonObject();
    QTest::addRow("header only") << whole.left(5) << QJsonObject();
    QTest::addRow("short header") << whole.left(3) << QJsonObject();
    QTest::addRow("empty") << QByteArray() << QJsonObject();
    // Sets the topic length byte to 255, more than the frame holds.
    QTest::addRow("lengths past the end") << kind4(topic, "logAdded", {}, 1, {}).replace(1, 1, "\xff") << QJsonObject();
    QTest::addRow("bad json payload") << kind4(topic, "logAdded", {}, 1, "{oops") << QJsonObject();
    QTest::addRow("meta not an object") << kind4(topic, "logAdded", "[1]", 1, "{}") << QJsonObject();
    // Same bytes as a valid frame with only the kind byte changed, so any rejection comes from the
    // kind alone.
    QByteArray push = whole;
    push[0] = 0;
    QTest::addRow("kind 0 ignored") << push << QJsonObject();
    push[0] = 2;
    QTest::addRow("kind 2 ignored") << push << QJsonObject();
}

void TestRealtimeToken::binaryBroadcast()
{
    QFETCH(QByteArray, frame);
    QFETCH(QJsonObject, message);
    const auto decoded = RealtimeWire::parseBinary(frame);
    // A frame comes back exactly when a message is expected; every rejection must carry problem
    // text.
    QCOMPARE(decoded.frame.has_value(), !message.isEmpty());
    if (!decoded.frame) {
        QVERIFY(!decoded.problem.isEmpty());
        return;
    }
    // Whatever the frame's own event, the decoded frame has event "broadcast" and carries the
    // whole message as its payload.
    QCOMPARE(decoded.frame->topic, u"realtime:user:abc"_s);
    QCOMPARE(decoded.frame->event, u"broadcast"_s);
    QCOMPARE(decoded.frame->payload, message);
}

void TestRealtimeToken::textFrames_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("readable");
    // A text frame is a JSON array whose third element is the topic, fourth a string event and
    // fifth an object payload; elements past the fifth are ignored.
    QTest::addRow("reply") << QByteArray(R"(["1","1","realtime:user:a","phx_reply",{"status":"ok"}])") << true;
    QTest::addRow("extra elements") << QByteArray(R"([null,null,"t","broadcast",{},"x"])") << true;
    QTest::addRow("four elements") << QByteArray(R"([null,null,"t","broadcast"])") << false;
    QTest::addRow("payload not object") << QByteArray(R"([null,null,"t","broadcast",[]])") << false;
    QTest::addRow("numeric event") << QByteArray(R"([null,null,"t",5,{}])") << false;
    QTest::addRow("object frame") << QByteArray(R"({"event":"x"})") << false;
    QTest::addRow("garbage") << QByteArray("[\"1\",") << false;
}

void TestRealtimeToken::textFrames()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, readable);
    const auto frame = RealtimeWire::parseText(text);
    QCOMPARE(frame.has_value(), readable);
    if (frame)   // what is read goes out again the same way
        QCOMPARE(RealtimeWire::parseText(RealtimeWire::encodeText(*frame))->payload, frame->payload);
}

// A fetch the test finishes by hand, counting its calls.
class ManualFetch : public QObject
{
    Q_OBJECT
public:
    // Counts how many fetch coroutines were started, not how many finished.
    int calls = 0;
    // An empty optional is a successful answer that holds no ticket.
    TicketResult answer = std::optional<RealtimeChannelTicket>();
    // The returned function captures this, so the ManualFetch must outlive whatever holds the
    // function.
    TicketFetch function()
    {
        return [this]() -> QCoro::Task<TicketResult> {
            ++calls;
            // Each started fetch stays suspended until release() is emitted, so the test decides
            // when fetches finish.
            co_await qCoro(this, &ManualFetch::release);
            co_return answer;
        };
    }
Q_SIGNALS:
    void release();
};

void TestRealtimeToken::cacheReusesFreshTicketAndSharesOneFetch()
{
    // The cache's clock lambda reads this variable by reference, so moving it changes what the
    // cache sees as now.
    QDateTime now = kNow;
    ManualFetch fetch;
    // Expires 181 s after kNow, just fresh at kNow.
    const RealtimeChannelTicket ticket{jwt({{u"sub"_s, u"a"_s}, {u"exp"_s, kNow.toSecsSinceEpoch() + 181}}), u"user:a"_s};
    fetch.answer = std::optional(ticket);
    RealtimeTokenCache cache(fetch.function(), [&now] { return now; });

    std::optional<TicketResult> first, second;
    auto waiter = [&cache](std::optional<TicketResult> &out) -> QCoro::Task<> { out = co_await cache.currentTicket(); };
    auto a = waiter(first);
    auto b = waiter(second);
    // Both requests are pending but only one fetch started: the second waits on the first fetch.
    QCOMPARE(fetch.calls, 1);
    Q_EMIT fetch.release();
    // Spins the event loop until both waiters have resumed, or fails after QTRY's default timeout.
    QTRY_VERIFY(first && second);
    QCOMPARE(first->value(), std::optional(ticket));
    QCOMPARE(second->value(), std::optional(ticket));

    // 181 s before expiry the held ticket is used; a second later it is asked for again.
    QCOMPARE(ServiceTest::await(cache.token()), std::optional(ticket.token));
    QCOMPARE(fetch.calls, 1);
    // Now only 180 s remain, which is no longer fresh, so the next request has to fetch.
    now = now.addSecs(1);
    auto c = waiter(first);
    QCOMPARE(fetch.calls, 2);
    // Lets the second fetch finish rather than stay suspended when the test ends.
    Q_EMIT fetch.release();
}

void TestRealtimeToken::cacheDoesNotKeepFailuresOrEmptyAnswers()
{
    int calls = 0;
    // A string TicketResult is a failure carrying that message.
    TicketResult answer = QStringLiteral("HTTP 500");
    RealtimeTokenCache cache([&]() -> QCoro::Task<TicketResult> { ++calls; co_return answer; },
                             [] { return kNow; });
    const TicketResult failed = ServiceTest::await(cache.currentTicket());
    QVERIFY(!failed.ok());
    QCOMPARE(failed.error(), u"HTTP 500"_s);
    QCOMPARE(ServiceTest::await(cache.token()), std::nullopt);
    // token() fetched again instead of reusing the failure, and gives nullopt for it.
    QCOMPARE(calls, 2);
    answer = std::optional<RealtimeChannelTicket>();
    QVERIFY(ServiceTest::await(cache.currentTicket()).ok());
    QVERIFY(ServiceTest::await(cache.currentTicket()).ok());
    // A successful answer with no ticket is not kept either: each of the two calls fetched.
    QCOMPARE(calls, 4);
}

QTEST_GUILESS_MAIN(TestRealtimeToken)
#include "tst_realtime_token.moc"
